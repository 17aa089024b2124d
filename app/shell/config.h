// Outside addresses and fixed waits. Each address is a setting with a default that
// an environment variable overrides; the waits can be shortened by tests only.
#pragma once

#include <QString>
#include <chrono>

namespace qm::config {

QString paperServiceUrl(); // QUILLMERE_PAPER_SERVICE_URL
QString nberUrl();         // QUILLMERE_NBER_URL
QString econPapersUrl();   // QUILLMERE_ECONPAPERS_URL
QString referrerUrl();     // QUILLMERE_REFERRER_URL
QString makerUrl();        // QUILLMERE_MAKER_URL

// A fixed wait of the program, scaled by the factor tests may set (1 in the program).
std::chrono::milliseconds fixedWait(std::chrono::milliseconds nominal);
void setWaitScaleForTesting(double factor);

} // namespace qm::config
