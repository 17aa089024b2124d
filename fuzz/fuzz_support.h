// Shared by the fuzz targets: quiet logging and a hard stop on a broken property.
#pragma once

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace qmfuzz {

inline void silence()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// A property every input must keep; aborting makes libFuzzer keep the input.
inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace qmfuzz
