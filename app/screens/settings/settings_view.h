// State of the settings screen: captions and actions over AppState, the offered
// colours and fonts, and the newest NBER number offered as the range's maximum.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QCoroTask>

namespace qm {

class AppState;

class SettingsViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasLatestNumber READ hasLatestNumber NOTIFY latestNumberChanged)
    Q_PROPERTY(qint64 latestNumber READ latestNumber NOTIFY latestNumberChanged)
    Q_PROPERTY(QString maxButtonText READ maxButtonText NOTIFY latestNumberChanged)
    Q_PROPERTY(QString fontSizeCaption READ fontSizeCaption NOTIFY captionsChanged)
    Q_PROPERTY(QString lineSpacingCaption READ lineSpacingCaption NOTIFY captionsChanged)
    Q_PROPERTY(QString rangeCaption READ rangeCaption NOTIFY captionsChanged)
    Q_PROPERTY(QString linkText READ linkText CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QVariantList textColors READ textColors CONSTANT)
    Q_PROPERTY(QVariantList backgroundColors READ backgroundColors CONSTANT)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    // The names of the current colours, for a screen reader: "Text Color: Black".
    Q_PROPERTY(QString textColorName READ textColorName NOTIFY captionsChanged)
    Q_PROPERTY(QString backgroundColorName READ backgroundColorName NOTIFY captionsChanged)
    // The theme choices {name, value} ("System"/"system", "Light", "Dark") and the
    // name of the current one.
    Q_PROPERTY(QVariantList themeChoices READ themeChoices CONSTANT)
    Q_PROPERTY(QString themeName READ themeName NOTIFY captionsChanged)
    // When callable, replaces the network lookup of the newest number: called with
    // (reply); the result is a number, or null/undefined for none.
    Q_PROPERTY(QJSValue latestLookup READ latestLookup WRITE setLatestLookup NOTIFY latestLookupChanged)

public:
    static constexpr qint64 kRangeMinimum = 1;
    static constexpr qint64 kRangeMaximum = 39999;

    explicit SettingsViewState(QObject *parent = nullptr);

    bool hasLatestNumber() const { return m_latestNumber.has_value(); }
    qint64 latestNumber() const { return m_latestNumber.value_or(0); }
    QString maxButtonText() const;
    QString fontSizeCaption() const;
    QString lineSpacingCaption() const;
    QString rangeCaption() const;
    QString linkText() const;
    static QString versionText() { return QStringLiteral("2025.08 - V3.0"); }
    QVariantList textColors() const;
    QVariantList backgroundColors() const;
    QStringList fontFamilies() const;
    QString textColorName() const;
    QString backgroundColorName() const;
    static QVariantList themeChoices();
    QString themeName() const;
    QJSValue latestLookup() const { return m_latestLookup; }
    void setLatestLookup(const QJSValue &lookup);

    // A value with exactly one decimal ("16.0").
    Q_INVOKABLE static QString oneDecimal(double value);

    // Runs the latest-number lookup (once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void setFontSize(double value);
    Q_INVOKABLE void setLineSpacing(double value);
    // Both thumbs of the NBER range, whichever moved.
    Q_INVOKABLE void setRange(double lower, double upper);
    Q_INVOKABLE void applyLatestNumber();
    Q_INVOKABLE void openMakerSite();

signals:
    void latestNumberChanged();
    void captionsChanged();
    void latestLookupChanged();
    void latestLookupFinished();

private:
    AppState *appState() const;
    QCoro::Task<> _fetchCurrentMax();

    std::optional<qint64> m_latestNumber;
    bool m_started = false;
    QJSValue m_latestLookup;
};

} // namespace qm
