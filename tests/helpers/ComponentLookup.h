#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace brevane::test
{

/** The descendant of @p root named @p name, searched depth first. */
inline juce::Component* findChild (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findChild (*child, name))
            return found;
    }
    return nullptr;
}

/** The descendant named @p name as a @p Type; the test stops when there is none. */
template <typename Type>
Type& child (juce::Component& root, const juce::String& name)
{
    auto* found = dynamic_cast<Type*> (findChild (root, name));
    if (found == nullptr)
        throw std::runtime_error (("no child named " + name).toStdString());
    return *found;
}

} // namespace brevane::test
