#pragma once

#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"
#include "support/MessageLoop.h"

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
