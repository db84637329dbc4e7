/*
 * Stands in for the program's dialogs in tests. Each call is logged first, then an optional hook
 * runs, then the front of that call's answer queue is taken, with a fixed default once the queue
 * is empty. Open and save file dialogs share one queue and one request log.
 */
#include "support/ScriptedDialogs.h"

namespace pelorix::test
{

std::vector<std::string> ScriptedDialogs::texts() const
{
    std::vector<std::string> out;
    for (const auto &s : m_shown)
        out.push_back(s.text);
    return out;
}

DialogAnswer ScriptedDialogs::message(DialogKind kind, const std::string &text, DialogButtons buttons)
{
    // The message is logged before the hook runs, so the hook and shown() both include it.
    m_shown.push_back({kind, text, buttons});
    // The hook stays set and runs on every later message, not only one.
    if (m_onMessage)
        m_onMessage(m_shown.back());
    if (!m_answers.empty()) {
        const auto answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // With no scripted answer, YesNo buttons yield No and any other buttons yield Ok.
    return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
}

std::optional<std::string> ScriptedDialogs::saveFileName(const FileDialogRequest &request)
{
    m_fileRequests.push_back(request);
    if (m_onFileDialog)
        m_onFileDialog();
    // An empty queue gives no file name; a queued nullopt gives the same result but uses up its
    // entry.
    if (m_fileNames.empty())
        return std::nullopt;
    auto name = m_fileNames.front();
    m_fileNames.pop_front();
    return name;
}

std::optional<std::string> ScriptedDialogs::openFileName(const FileDialogRequest &request)
{
    // Open and save draw from the same name queue and the same fileRequests log.
    return saveFileName(request);
}

std::optional<std::string> ScriptedDialogs::prompt(const std::string &caption, const std::string &label,
                                                   const std::string &initial, bool password)
{
    m_promptsAsked.push_back({caption, label, initial, password});
    // A copy: the hook may ask prompts of its own.
    if (m_onPrompt)
        m_onPrompt(Prompt(m_promptsAsked.back()));
    // With no scripted text, the prompt returns nullopt.
    if (m_prompts.empty())
        return std::nullopt;
    auto text = m_prompts.front();
    m_prompts.pop_front();
    return text;
}

} // namespace pelorix::test
