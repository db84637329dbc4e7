/*
 * Writes a shell script that records its working folder, optionally WINEPREFIX, and its arguments
 * into a record file, and lets a test wait for, check or delete that record. ScopedEnvironment
 * sets or removes one environment variable and puts the earlier state back in its destructor.
 */
#include "support/RecordingScript.h"

#include "platform/AtomicFile.h"
#include "support/TestProcess.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace pelorix::test
{

RecordingScript::RecordingScript(const std::string &folder, const std::string &name, Records records)
    : m_path(folder + name)
    , m_record(folder + name + ".record")
{
    // The braces group every command so that one redirection sends all of their output into the
    // ".part" file.
    std::string script = "#!/bin/sh\n{ pwd;";
    if (records == Records::WinePrefix)
        script += " echo \"WINEPREFIX=${WINEPREFIX-unset}\";";
    // The record appears whole: written beside it, then renamed.
    script += " for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + m_record + ".part'\n";
    // mv runs only after the group has finished writing, so ran() and waitForRecord() see either
    // no record or a complete one.
    script += "mv '" + m_record + ".part' '" + m_record + "'\n";
    writeFileAtomically(m_path, script);
    // owner_all replaces the file's permissions with read, write and execute for the owner only,
    // which makes the script runnable.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

std::string RecordingScript::waitForRecord(std::chrono::milliseconds wait) const
{
    std::string text;
    // On time-out the placeholder is returned in place of the record text.
    return waitForFile(m_record, text, wait) ? text : "(never run)";
}

bool RecordingScript::ran() const
{
    return ::access(m_record.c_str(), F_OK) == 0;
}

void RecordingScript::clearRecord() const
{
    ::unlink(m_record.c_str());
}

ScopedEnvironment::ScopedEnvironment(const char *name, const std::optional<std::string> &value)
    : m_name(name)
{
    // getenv's pointer may not survive setenv, so the old value is copied into m_previous before
    // anything changes.
    if (const char *previous = std::getenv(name))
        m_previous = previous;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // m_name is the caller's pointer, kept as is, so the name must outlive this object.
    if (m_previous)
        ::setenv(m_name, m_previous->c_str(), 1);
    else
        ::unsetenv(m_name);
}

} // namespace pelorix::test
