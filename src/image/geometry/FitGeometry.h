#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace brevane
{

/** Side of the controller's square display, and of the preview view, in pixels. */
static constexpr int devicePictureSize = 240;

/** Shrink factor per step, for the device picture, the preview and the decode sized for them. */
static constexpr float pictureScaleStep = 0.7f;

/** How a picture of a given size is fitted into a target: the fitted size, its place on the
    canvas and the size of every shrink step before the final rescale to the fitted size. */
struct ShrinkPlan
{
    int fittedWidth = 0;
    int fittedHeight = 0;
    int x = 0; // offset of the fitted picture on the canvas
    int y = 0;
    std::vector<juce::Point<int>> steps; // empty when the fitted picture has no area
};

/** Fits a @p sourceWidth x @p sourceHeight picture whole into @p targetWidth x
    @p targetHeight, keeping its proportions, in single precision with fractions dropped, and
    lists the steps by @p scaleStep that bring it down to about the fitted size. Pure. */
ShrinkPlan planShrink (int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                       float scaleStep);

/** The size to which a decoder may reduce a @p sourceWidth x @p sourceHeight picture while it
    decodes it, for a fit into @p targetWidth x @p targetHeight: the plan's first step within
    twice the fitted size, when the plan has steps above that one. Returns 0 x 0 when the
    whole picture is to be decoded. The shrink steps start from that size as they would have
    reached it, so the result keeps the geometry of the whole picture. */
juce::Point<int> reducedDecodeSize (int sourceWidth, int sourceHeight, int targetWidth,
                                    int targetHeight, float scaleStep);

/** The numerator of the smallest scale M/8 (M from 1 to 8) at which a @p width x @p height
    JPEG still decodes to at least twice the size it is fitted to in @p fitWidth x
    @p fitHeight, so that the shrink steps after it still have detail to average. 8 means the
    whole picture is needed. */
int jpegScaleEighthsFor (int width, int height, int fitWidth, int fitHeight, float scaleStep);

/** The first of the plan's steps within twice the fitted size, or the end of its steps: from
    there on a two-tap filter no longer aliases, so the steps before it may be taken in one
    area-averaging pass. */
std::vector<juce::Point<int>>::const_iterator firstStepWithinTwiceFit (const ShrinkPlan& plan);

} // namespace brevane
