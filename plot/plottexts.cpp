/*
 * Holds the plot's words in two languages and gives the colours of its marks. Both tables are
 * built on the first call and last as long as the program, so a caller may keep the reference.
 */
#include "plottexts.h"

#include "acquisition/causes.h"

namespace corvane::plot {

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
        .strip = "错误应答与设备断开",
        .between = "%1 至 %2",
        .rows = "自上而下各行：%1",
        .away = "设备断开 %1",
        .unreadable = "通信日志中无法读取的行：%1 行，第一处在第 %2 行：%3",
        .words = corvane::chinese().text,
    };
    // A language other than Chinese gets the English words.
    return language == Language::Chinese ? chinese : english;
}

QColor causeColour(modbus::Cause cause)
{
    // QColor made from a QRgb ignores the alpha byte, so the marks are opaque whatever the table
    // holds there.
    return QColor(QRgb(causeRow(cause).colour));
}

QColor awayColour()
{
    return QColor(0xb0, 0xb0, 0xb0);
}

} // namespace corvane::plot
