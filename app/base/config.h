// Outside addresses and fixed waits. Each address is a setting with a default that
// an environment variable overrides; the waits can be shortened by tests only.
#pragma once

#include <QString>
#include <chrono>

namespace papersource {
struct Options;
}

namespace qm::config {

// Empty unless set: the program then answers the paper service's request itself,
// from the built-in paper source.
QString paperServiceUrl(); // QUILLMERE_PAPER_SERVICE_URL
QString nberUrl();         // QUILLMERE_NBER_URL
QString econPapersUrl();   // QUILLMERE_ECONPAPERS_URL
QString referrerUrl();     // QUILLMERE_REFERRER_URL
QString makerUrl();        // QUILLMERE_MAKER_URL
QString crossrefUrl();     // QUILLMERE_CROSSREF_URL: upstream of the built-in paper source
QString crossrefContact(); // QUILLMERE_CROSSREF_CONTACT: e-mail sent to it (none by default)
// The built-in paper source's settings: the two above, its cache file in the cache
// folder and the user's feed table (feeds.json) in the config folder.
papersource::Options builtInSourceOptions();

// A fixed wait of the program, scaled by the factor tests may set (1 in the program).
std::chrono::milliseconds fixedWait(std::chrono::milliseconds nominal);
void setWaitScaleForTesting(double factor);

} // namespace qm::config
