/*
 * Gathers bytes up to a CR into a command, records it even when Silent, and answers AT lines
 * through Write, keeping in Online whether the last dial connected.
 */
#include "ModemSim.h"

void TModemSim::Feed(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c != '\r') {
            if (input_.size() < 256) input_ += c;
            if (input_.endsWith("+++")) {
                Commands << "+++";
                input_.clear();
            }
            continue;
        }
        const QByteArray line = input_;
        input_.clear();
        Commands << line;
        if (Silent || !Write) continue;
        if (line.startsWith("ATDT")) {
            // "ATDT555" looks up "555"; a code such as "12" sets Online because it starts with 1.
            const QByteArray code = Answers.value(line.mid(4), "3");
            Online = code.startsWith('1') || code.startsWith('4');
            Write(code + '\r');
        } else if (line.startsWith("ATH")) {
            Online = false;
            Write("0\r");
        } else if (line.startsWith("AT")) {
            Write("0\r");
        }
    }
}
