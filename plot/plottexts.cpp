// The plot's own words, in English and in Chinese.
#include "plottexts.h"

#include <QLocale>

namespace corvane::plot {

std::optional<Language> languageNamed(const QString &name)
{
    if (name == QLatin1String("en"))
        return Language::English;
    if (name == QLatin1String("zh"))
        return Language::Chinese;
    return std::nullopt;
}

Language systemLanguage()
{
    return QLocale::system().language() == QLocale::Chinese ? Language::Chinese : Language::English;
}

const PlotTexts &plotTexts(Language language)
{
    static const PlotTexts english{
        .windowTitle = "%1 - Corvane plot",
        .voltage = "Voltage (V)",
        .current = "Current (A)",
        .temperature = "Temperature (℃)",
        .strip = "Bad replies, and where the device was away",
        .between = "%1 to %2",
        .rows = "Rows from the top: %1",
        .away = "device away %1",
        .unreadable = "Lines of the log that cannot be read: %1; the first is line %2: %3",
        .words = corvane::english().text,
    };
    static const PlotTexts chinese{
        .windowTitle = "%1 - Corvane 曲线",
        .voltage = "电压 (V)",
        .current = "电流 (A)",
        .temperature = "温度 (℃)",
        .strip = "错误应答与设备离线",
        .between = "%1 至 %2",
        .rows = "自上而下各行：%1",
        .away = "设备离线 %1",
        .unreadable = "日志中无法读取的行：%1 行，第一处在第 %2 行：%3",
        .words = corvane::chinese().text,
    };
    return language == Language::Chinese ? chinese : english;
}

QColor causeColour(modbus::Cause cause)
{
    switch (cause) {
    case modbus::Cause::Good:
        return QColor(0x2e, 0x7d, 0x32);
    case modbus::Cause::NoReply:
        return QColor(0xd6, 0x27, 0x28);
    case modbus::Cause::Late:
        return QColor(0xff, 0x7f, 0x0e);
    case modbus::Cause::Incomplete:
        return QColor(0x94, 0x67, 0xbd);
    case modbus::Cause::BadCrc:
        return QColor(0x1f, 0x77, 0xb4);
    case modbus::Cause::WrongAddress:
        return QColor(0x8c, 0x56, 0x4b);
    case modbus::Cause::WrongFunction:
        return QColor(0xe3, 0x77, 0xc2);
    case modbus::Cause::Exception:
        return QColor(0xbc, 0xbd, 0x22);
    case modbus::Cause::WrongLength:
        return QColor(0x17, 0xbe, 0xcf);
    case modbus::Cause::Stopped:
        return QColor(0x7f, 0x7f, 0x7f);
    case modbus::Cause::EchoDiffers:
    case modbus::Cause::AdapterEcho:
    case modbus::Cause::EchoMismatch:
        break;
    }
    return QColor(0x44, 0x44, 0x44);
}

QColor awayColour()
{
    return QColor(0xb0, 0xb0, 0xb0);
}

} // namespace corvane::plot
