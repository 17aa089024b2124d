/*
 * Turns the gateway's command-line arguments into GatewayOptions and holds the help text.
 * parseOptions reads the arguments once, from left to right. It splits an argument of the form
 * "--name=value", or else takes the next argument as the value, and checks each value as it goes.
 * The first unknown option or bad value ends parsing with a message in error. Listen addresses are
 * checked by parseListen, and contact addresses by papersource::usableContact.
 */
#include "gateway_options.h"
#include "gateway_server.h"
#include "upstream_client.h"

namespace gateway {

QString usage()
{
    return QStringLiteral(
        "Usage: quillmere-gateway [OPTIONS]\n"
        "Serves GET (and HEAD) /get-papers?journal=NAME[&journal=NAME...] from the journals'\n"
        "public metadata (Crossref), with one shared cache, and GET /health. SIGTERM or SIGINT\n"
        "stop it after the answers in flight (at most 10 s).\n"
        "\n"
        "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:8080; [::1]:8080 for IPv6;\n"
        "                         port 0 picks a free one)\n"
        "  --cache DIR            folder of the answer cache (default: the user's cache folder)\n"
        "  --cache-minutes N      how long an answer is fresh, 0 to 10080 (default 60)\n"
        "  --contact EMAIL        address sent to Crossref in the User-Agent, so its operators\n"
        "                         can reach you (recommended)\n"
        "  --feeds FILE           feed table overriding or adding entries (default: feeds.json\n"
        "                         in the config folder, when present)\n"
        "  --check-feeds          compare the feed table with the journal titles Crossref knows\n"
        "                         for its ISSNs, print the differences and exit\n"
        "  --version              show the version and exit\n"
        "  --help                 show this text and exit\n"
        "\n"
        "Environment: QUILLMERE_CROSSREF_URL (default https://api.crossref.org).\n");
}

std::optional<GatewayOptions> parseOptions(const QStringList &arguments, QString *error)
{
    GatewayOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        QString value;
        bool hasValue = false;
        // Only an argument that starts with "--" and has its '=' after the first character is
        // split: "--cache-minutes=30" gives arg "--cache-minutes" and value "30". "-h=x" is not
        // split and ends as an unknown option, while "--help=x" is split and its value is ignored.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        // Takes the value from the '=' form, or consumes the next argument and advances i so the
        // loop skips it. That argument is taken as it is, so "--cache --help" sets the cache
        // folder to "--help". When nothing follows, parsing fails with "needs a value".
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("option %1 needs a value").arg(arg);
                return false;
            }
            value = arguments[++i];
            return true;
        };
        // Flags only set a field and parsing goes on, so "--help --bogus" still fails on the
        // unknown option.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
        } else if (arg == QLatin1String("--check-feeds")) {
            options.checkFeeds = true;
        } else if (arg == QLatin1String("--listen")) {
            if (!takeValue())
                return std::nullopt;
            if (!parseListen(value, &options.address, &options.port)) {
                *error = QStringLiteral("--listen wants ADDRESS:PORT (for example 127.0.0.1:8080 or [::1]:8080), "
                                        "not \"%1\"")
                             .arg(value);
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--cache")) {
            if (!takeValue())
                return std::nullopt;
            // A blank or whitespace-only folder is refused, but an accepted value is stored
            // untrimmed.
            if (value.trimmed().isEmpty()) {
                *error = QStringLiteral("--cache wants a folder");
                return std::nullopt;
            }
            options.cacheDir = value;
        } else if (arg == QLatin1String("--cache-minutes")) {
            if (!takeValue())
                return std::nullopt;
            bool ok = false;
            const int minutes = value.toInt(&ok);
            // 10080 minutes is one week; 0 is accepted.
            if (!ok || minutes < 0 || minutes > 10080) {
                *error = QStringLiteral("--cache-minutes wants a whole number from 0 to 10080, not \"%1\"").arg(value);
                return std::nullopt;
            }
            options.cacheMinutes = minutes;
        } else if (arg == QLatin1String("--contact")) {
            if (!takeValue())
                return std::nullopt;
            // usableContact returns an empty string for an unusable address, and the form it
            // returns is the one stored.
            if (papersource::usableContact(value).isEmpty()) {
                *error = QStringLiteral("--contact wants an e-mail address, not \"%1\"").arg(value);
                return std::nullopt;
            }
            options.contact = papersource::usableContact(value);
        } else if (arg == QLatin1String("--feeds")) {
            if (!takeValue())
                return std::nullopt;
            // The file is not opened here; "--feeds=" leaves feedsFile empty, as if the option
            // were absent.
            options.feedsFile = value;
        } else {
            *error = QStringLiteral("unknown option \"%1\"").arg(arg);
            return std::nullopt;
        }
    }
    // An option given twice keeps its last value.
    return options;
}

} // namespace gateway
