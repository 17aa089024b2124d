/*
 * Backs the settings screen with captions read from AppState and setters that write slider values
 * back to it. start() runs once: it links AppState's change signals to captionsChanged and
 * launches the lookup of the newest number. That lookup goes through the script function in
 * latestLookup when one is set, or through the NBER client otherwise. Its result lands in
 * m_latestNumber, which maxButtonText and applyLatestNumber read. setRange and setLineSpacing
 * adjust the raw slider values before they are stored.
 */
#include "screens/settings/settings_view.h"
#include "prefs/app_state.h"
#include "base/config.h"
#include "nber/nber_client.h"
#include "shell/notifier.h"
#include "prefs/reading_options.h"
#include "base/services.h"

#include <QPointer>
#include <QUrl>

#include <cmath>

namespace qm {

SettingsViewState::SettingsViewState(QObject *parent)
    : QObject(parent)
{
}

AppState *SettingsViewState::appState() const
{
    return AppState::instance();
}

void SettingsViewState::setLatestLookup(const QJSValue &lookup)
{
    m_latestLookup = lookup;
    emit latestLookupChanged();
}

QString SettingsViewState::oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString SettingsViewState::maxButtonText() const
{
    // Until a lookup yields a number, the button shows a waiting text, and applyLatestNumber does
    // nothing.
    if (!m_latestNumber)
        return QStringLiteral("Wait for it...");
    return QStringLiteral("Tap to Set Max to Recommend: ") + QString::number(*m_latestNumber);
}

QString SettingsViewState::fontSizeCaption() const
{
    return QStringLiteral("Font Size: ") + oneDecimal(appState()->abstractFontSize());
}

QString SettingsViewState::lineSpacingCaption() const
{
    return QStringLiteral("Line Spacing: ") + oneDecimal(appState()->abstractSpacing());
}

QString SettingsViewState::rangeCaption() const
{
    const AppState *app = appState();
    return QStringLiteral("NBER MIN/MAX: ") + QString::number(app->lowerBound()) + QStringLiteral(" - ")
           + QString::number(app->upperBound());
}

QString SettingsViewState::linkText() const
{
    return QStringLiteral("For more info, visit ") + config::makerUrl();
}

QVariantList SettingsViewState::textColors() const
{
    return reading::toVariantList(reading::textColors());
}

QVariantList SettingsViewState::backgroundColors() const
{
    return reading::toVariantList(reading::backgroundColors());
}

QStringList SettingsViewState::fontFamilies() const
{
    return reading::fontFamilies();
}

namespace {
// The offered colour's name; "Default" for the starting colour when it is not one of
// them; otherwise the colour as #AARRGGBB.
QString colorName(const std::vector<reading::NamedColor> &offered, quint32 argb, quint32 defaultArgb)
{
    // Offered colours are checked first, so a colour that is both offered and the default shows
    // its offered name, not "Default".
    for (const reading::NamedColor &c : offered)
        if (c.argb == argb)
            return c.name;
    if (argb == defaultArgb)
        return QStringLiteral("Default");
    return QColor::fromRgba(argb).name(QColor::HexArgb);
}
} // namespace

QString SettingsViewState::textColorName() const
{
    return colorName(reading::textColors(), appState()->textColorArgb(), AppState::kDefaultTextColor);
}

QString SettingsViewState::backgroundColorName() const
{
    return colorName(reading::backgroundColors(), appState()->backgroundColorArgb(), AppState::kDefaultBackgroundColor);
}

QVariantList SettingsViewState::themeChoices()
{
    static const QStringList names = {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};
    QVariantList out;
    const QStringList &values = AppState::themes();
    // Names and values are paired by position, and the loop stops at the shorter list, so any
    // extra entry in either list is dropped.
    for (qsizetype i = 0; i < values.size() && i < names.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("name"), names[i]}, {QStringLiteral("value"), values[i]}});
    return out;
}

QString SettingsViewState::themeName() const
{
    const QString current = appState()->theme();
    for (const QVariant &choice : themeChoices()) {
        const QVariantMap map = choice.toMap();
        if (map.value(QStringLiteral("value")).toString() == current)
            return map.value(QStringLiteral("name")).toString();
    }
    // A stored theme that matches no choice is shown as "System".
    return QStringLiteral("System");
}

void SettingsViewState::start()
{
    // Later calls return here, so the connections are not made twice and the lookup is not started
    // again.
    if (m_started)
        return;
    m_started = true;
    connect(appState(), &AppState::changed, this, &SettingsViewState::captionsChanged);
    connect(appState(), &AppState::themeChanged, this, &SettingsViewState::captionsChanged);
    emit captionsChanged();
    // The task is not awaited; it runs on after start returns, and the QPointer inside it notices
    // if this object is destroyed meanwhile.
    _fetchCurrentMax(); // runs on by itself
}

QCoro::Task<> SettingsViewState::_fetchCurrentMax()
{
    QPointer<SettingsViewState> self(this);
    std::optional<qint64> latest;
    // The script's answer counts only when it is valid and converts to an integer. null, undefined
    // or a non-numeric answer leaves latest empty.
    if (m_latestLookup.isCallable()) {
        const ScriptedResult scripted = co_await runScriptedLookup(m_latestLookup, this, QVariantList{});
        bool ok = false;
        const qint64 value = scripted.value.toLongLong(&ok);
        if (scripted.value.isValid() && ok)
            latest = value;
    } else {
        latest = co_await nber::fetchUpToDateNumber(QPointer<QObject>(this));
    }
    if (!self)
        co_return; // closed meanwhile: nothing changes
    // An empty result keeps any number found earlier. latestLookupFinished fires after every
    // lookup that completes while this object still exists.
    if (latest) {
        m_latestNumber = latest;
        emit latestNumberChanged();
    }
    emit latestLookupFinished();
}

void SettingsViewState::setFontSize(double value)
{
    appState()->setAbstractFontSize(value);
}

void SettingsViewState::setLineSpacing(double value)
{
    // Stored as written with one decimal, so a step never leaves 1.7000000000000002.
    appState()->setAbstractSpacing(oneDecimal(value).toDouble());
}

void SettingsViewState::setRange(double lower, double upper)
{
    AppState *app = appState();
    // llround rounds halves away from zero, so a slider value of 12.5 is stored as 13.
    const qint64 lowerValue = qint64(std::llround(lower));
    qint64 upperValue = qint64(std::llround(upper));
    // A maximum above the slider's end (set with the latest number) shows the upper
    // thumb at the end; moving only the lower thumb keeps the stored maximum.
    if (upperValue == kRangeMaximum && app->upperBound() > kRangeMaximum)
        upperValue = app->upperBound();
    app->setLowerBound(lowerValue);
    app->setUpperBound(upperValue);
}

void SettingsViewState::applyLatestNumber()
{
    if (m_latestNumber)
        appState()->setUpperBound(*m_latestNumber);
}

void SettingsViewState::openMakerSite()
{
    // The link is opened only when it parses in strict mode, uses http or https, names a host, and
    // the opener exists and accepts it. Otherwise a message is shown.
    const QUrl url(config::makerUrl(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool safe = url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
    UrlOpener *opener = services().urlOpener;
    if (safe && opener && opener->canOpen(url)) {
        opener->open(url);
        return;
    }
    Notifier::instance()->showMessage(QStringLiteral("Could not open the link."));
}

} // namespace qm
