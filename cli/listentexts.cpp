// corvane listen's own words, in English and in Chinese.
#include "listentexts.h"

#include "cli/clitexts.h"

#include "plot/plottexts.h"

namespace corvane::cli {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference, as Listening does. Its words member is itself a reference into the tool's English
// texts, not a copy.
const ListenTexts &englishListenTexts()
{
    // The initializers must stay in the order ListenTexts declares its members. A text left out
    // would be null and print as nothing, with no error from the compiler.
    static const ListenTexts t{
        .readCoils = "read coils %1-%2: %3",
        .readInputs = "read discrete inputs %1-%2: %3",
        .readHolding = "read holding registers %1-%2: %3",
        .readInput = "read input registers %1-%2: %3",
        .writeCoil = "write coil %1: %2",
        .writeRegister = "write register %1: %2",
        .writeCoils = "write coils %1-%2",
        .writeRegisters = "write registers %1-%2",
        .on = "on",
        .off = "off",
        .address = "address %1: ",
        .broadcast = "broadcast: ",
        .secondMaster = " (another master asked meanwhile)",
        .collision = " (frames collided)",
        .unasked = "address %1: a reply whose request was not heard",
        .noise = "noise, %1 bytes: %2",
        .noiseOne = "noise, 1 byte: %1",
        .listening = "Listening on %1 at %2 baud %3; nothing is sent.",
        .tally = "%1 frames, %2 exchanges, %3 bytes of noise in %4 runs, %5 second master, %6 "
                 "collisions",
        .searching = "Finding the rate of %1 from what it carries; nothing is sent.",
        .settled = "Settled on %1 baud %2 after %3 s of listening: %4 sound frames, %5% of the "
                   "%6 bytes heard at it in them.",
        .rs485Refused = "--rs485: listening drives nothing on the line, so the adapter's "
                        "transmitter stays off; leave the option out.",
        .echoRefused = "--echo: listening sends nothing, so nothing echoes; leave the option out.",
        .words = english().text,
    };
    return t;
}

// Must use the same placeholder numbers as the English table. QString::arg fills the lowest number
// left, so a missing one would shift every later value into the wrong place. The order in the
// sentence is free: settled has %6 before %5 here.
const ListenTexts &chineseListenTexts()
{
    static const ListenTexts t{
        .readCoils = "读线圈 %1-%2：%3",
        .readInputs = "读离散输入 %1-%2：%3",
        .readHolding = "读保持寄存器 %1-%2：%3",
        .readInput = "读输入寄存器 %1-%2：%3",
        .writeCoil = "写线圈 %1：%2",
        .writeRegister = "写寄存器 %1：%2",
        .writeCoils = "写多个线圈 %1-%2",
        .writeRegisters = "写多个寄存器 %1-%2",
        .on = "通",
        .off = "断",
        .address = "地址 %1：",
        .broadcast = "广播：",
        .secondMaster = "（另一主站同时发出请求）",
        .collision = "（帧冲突）",
        .unasked = "地址 %1：未听到其请求的应答",
        .noise = "噪声，%1 字节：%2",
        .noiseOne = "噪声，1 字节：%1",
        .listening = "正在 %1 上监听，%2 波特 %3；不发送任何字节。",
        .tally = "%1 帧，%2 次交换，噪声 %3 字节（%4 段），另一主站 %5 次，冲突 %6 次",
        .searching = "正在从 %1 上的通信确定波特率；不发送任何字节。",
        .settled = "已确定为 %1 波特 %2（监听 %3 秒）：%4 个完好的帧，所收 %6 字节中占 %5%。",
        .rs485Refused = "--rs485：监听不驱动线路，转换器的发送器保持关闭；请去掉此选项。",
        .echoRefused = "--echo：监听不发送，因此没有回显；请去掉此选项。",
        .words = chinese().text,
    };
    return t;
}

// Asks for the language at each call, so it must come after parse has settled it. parseListen and
// Listening both run later than that, and so use the language chosen with --language.
const ListenTexts &listenTexts()
{
    // The tool's language, the system's or --language's.
    return language() == Language::Chinese ? chineseListenTexts() : englishListenTexts();
}

} // namespace corvane::cli
