#pragma once

#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"

#include <memory>

/** Deletes an editor the way a host does: the processor is told first. */
struct EditorDeleter
{
    void operator() (MarluneAudioProcessorEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

using OpenEditor = std::unique_ptr<MarluneAudioProcessorEditor, EditorDeleter>;

/** Opens the processor's editor as a host does. */
inline OpenEditor openEditor (MarluneAudioProcessor& processor)
{
    return OpenEditor (dynamic_cast<MarluneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
}

namespace juce
{
// JUCE's own step of its message loop (declared inside juce_events only).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers the messages already posted to the message thread (async
    updates, component messages), as a host's event loop would next. */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
