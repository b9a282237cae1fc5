#pragma once

#include <QLocale>
#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// One argument of a message format: an integer, a floating-point number or a text.
class TvqFmtArg {
public:
    enum TKind { fkInt, fkUInt, fkFloat, fkText };

    template <std::signed_integral T>
    requires(!std::same_as<T, bool>) TvqFmtArg(T AValue) : FKind(fkInt), FInt(static_cast<qint64>(AValue)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) TvqFmtArg(T AValue)
        : FKind(fkUInt), FUInt(static_cast<quint64>(AValue)) {}
    template <std::floating_point T>
    TvqFmtArg(T AValue) : FKind(fkFloat), FFloat(static_cast<double>(AValue)) {}
    TvqFmtArg(const std::string& AValue) : FKind(fkText), FText(QString::fromStdString(AValue)) {}
    // QString, string literals, string builders.
    template <class T>
    requires(!std::is_arithmetic_v<std::remove_cvref_t<T>> && std::is_convertible_v<T, QString>)
        TvqFmtArg(const T& AValue)
        : FKind(fkText), FText(QString(AValue)) {}
    TvqFmtArg(bool) = delete;

    TKind Kind() const { return FKind; }
    qint64 Int() const { return FInt; }
    quint64 UInt() const { return FUInt; }
    double Float() const { return FFloat; }
    const QString& Text() const { return FText; }

private:
    TKind FKind;
    qint64 FInt = 0;
    quint64 FUInt = 0;
    double FFloat = 0;
    QString FText;
};

// Formats a message with "%d" (integer), "%s" (text), "%f" (number, 2 decimals unless a
// precision is given) and "%%"; each may carry "-" (left-align), a width and ".precision".
// Formats come from translation files, so they are untrusted: the result is nullopt when the
// specifiers do not match the arguments in number and kind, or an unknown one appears.
// Numbers use ALocale's decimal separator and no grouping. Never printf.
std::optional<QString> VqFormatMsg(const QString& AFormat, const std::vector<TvqFmtArg>& AArgs,
                                   const QLocale& ALocale = QLocale::c());
