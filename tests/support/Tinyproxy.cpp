#include "support/Tinyproxy.h"

#include "support/WaitUntil.h"

#include <fstream>

namespace pelorix::test
{

Tinyproxy::Tinyproxy(const std::string &user, const std::string &password)
{
    const std::string program = PELORIX_TINYPROXY_BIN;
    if (program.empty()) {
        m_error = "tinyproxy is not installed";
        return;
    }
    // tinyproxy cannot pick its own port: it gets one that was free a moment ago, and another when a program took
    // that one meanwhile (it then ends, unable to listen).
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        m_port = freeTcpPort();
        {
            std::ofstream conf(m_dir.file("tinyproxy.conf"));
            conf << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nBasicAuth " << user << " "
                 << password << "\nMaxClients 10\nLogLevel Info\nDisableViaHeader Yes\n";
        }
        m_process =
            std::make_unique<ChildProcess>(program, std::vector<std::string>{"-d", "-c", m_dir.file("tinyproxy.conf")});
        // Its log says when it listens; only then is the port its own.
        const auto listening = [this] {
            return (m_process->stderrText() + m_process->stdoutText()).find("Accepting connections") !=
                   std::string::npos;
        };
        waitUntil([&] { return listening() || !m_process->running(); });
        m_started = listening() && m_process->running();
    }
    if (!m_started)
        m_error = "tinyproxy did not start: " + m_process->stderrText() + m_process->stdoutText();
}

} // namespace pelorix::test
