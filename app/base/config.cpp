/*
 * Resolves the program's outside addresses and its scaled waits. Each address function hands an
 * environment variable name, a preference key and a default to address(), which answers the first
 * non-empty of the three. Four of the seven then strip trailing slashes, so callers can append a
 * path with its own leading slash. builtInSourceOptions combines two of these addresses with the
 * platform's cache and config folders. The wait scale is process-wide state:
 * setWaitScaleForTesting writes it and fixedWait reads it.
 */
#include "base/config.h"
#include "base/services.h"

#include "paper_source.h"

#include <QStandardPaths>
#include <QtGlobal>

namespace qm::config {

namespace {
// Multiplier applied by fixedWait; it stays 1.0 unless setWaitScaleForTesting changes it.
double g_waitScale = 1.0;

// Environment first, then the preference of the same name, then the default.
QString address(const char *env, const char *preferenceKey, const char *fallback)
{
    // The value is trimmed, so a variable set to spaces alone counts as unset and falls through to
    // the preference.
    const QString fromEnv = qEnvironmentVariable(env).trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Without a registered preference store, or before one is registered, only the environment and
    // the default apply.
    if (auto *prefs = services().preferences) {
        try {
            // An empty stored string is treated like an absent key, so it cannot blank out the
            // default.
            if (auto stored = prefs->getString(QLatin1String(preferenceKey)); stored && !stored->isEmpty())
                return *stored;
        } catch (const PreferenceTypeError &) {
        }
    }
    // Reached as well when the preference holds another type: that PreferenceTypeError is
    // swallowed above rather than failing the lookup.
    return QString::fromLatin1(fallback);
}

QString withoutTrailingSlash(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}
} // namespace

QString paperServiceUrl()
{
    return withoutTrailingSlash(address("QUILLMERE_PAPER_SERVICE_URL", "paperServiceUrl", ""));
}
QString nberUrl()
{
    return withoutTrailingSlash(address("QUILLMERE_NBER_URL", "nberUrl", "https://www.nber.org"));
}
QString econPapersUrl()
{
    return withoutTrailingSlash(address("QUILLMERE_ECONPAPERS_URL", "econPapersUrl", "https://econpapers.repec.org"));
}
QString referrerUrl()
{
    // Left unstripped, unlike the base addresses above, so the default keeps its trailing slash.
    return address("QUILLMERE_REFERRER_URL", "referrerUrl", "https://www.google.com/");
}
QString makerUrl()
{
    return address("QUILLMERE_MAKER_URL", "makerUrl", "https://quillmere.app");
}

QString crossrefUrl()
{
    return withoutTrailingSlash(address("QUILLMERE_CROSSREF_URL", "crossrefUrl", "https://api.crossref.org"));
}
QString crossrefContact()
{
    return address("QUILLMERE_CROSSREF_CONTACT", "crossrefContact", "");
}

papersource::Options builtInSourceOptions()
{
    papersource::Options options;
    options.crossrefUrl = crossrefUrl();
    options.contact = crossrefContact();
    options.product = QByteArrayLiteral("Quillmere/" QM_VERSION);
    // When the platform reports no writable cache folder, cacheFile keeps its default from
    // Options.
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation); !cache.isEmpty())
        options.cacheFile = cache + QStringLiteral("/paper-source.db");
    if (const QString conf = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation); !conf.isEmpty())
        options.overrideFile = conf + QStringLiteral("/feeds.json");
    return options;
}

std::chrono::milliseconds fixedWait(std::chrono::milliseconds nominal)
{
    // The scaled count is truncated toward zero: 500 ms at scale 0.1 gives 50 ms, and 3 ms at 0.1
    // gives 0 ms.
    return std::chrono::milliseconds(qint64(double(nominal.count()) * g_waitScale));
}

void setWaitScaleForTesting(double factor)
{
    g_waitScale = factor;
}

} // namespace qm::config
