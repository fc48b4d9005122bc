// The command-line tool's texts in Chinese.
#include "cli/clitexts.h"

namespace corvane::cli {

// Hands out one shared table, built on the first call. Markers such as %1 stand for values put in
// later, and their numbers, not their order in the sentence, tie them to those values. In
// stoppedMany the total %2 comes before the position %1: with 5 and 741 it reads 扫描在 741 个请求中的第 5
// 个后停止. A translation may move markers but must keep their numbers. The forms for one and for many
// are numbered separately: %1 is the waiting time in lateOne, but the number of replies in
// lateMany, where the time is %2.
const CliTexts &chineseCli()
{
    // Designated initializers must follow the order in which CliTexts declares its fields, so a
    // new text goes in at its declared place. Adjacent literals are joined with nothing between
    // them, so a space at the end of a piece is part of the sentence. Spaces at the start of a
    // text matter too: notA puts %3 straight after 不是, so anAddress, which starts with a number,
    // brings its own space, while aBaud starts with a Chinese character and has none. Texts that
    // open with ； or ， are tails to be appended to another message, and do not stand as sentences
    // alone.
    static const CliTexts t{
        .usageGeneral = "用法：%1 命令 [选项]",
        .usageOr = "  或：  ",
        .usage = "用法：",
        .tryHelp = "详见“%1”。",
        .program = "无需图形界面，通过 Modbus RTU 读取电压、电流、温度表头：在线路上找到它、"
                   "采集它、给它设新的模块地址。",
        .commandsHeading = "命令：",
        .optionsHeading = "选项：",
        .argumentsHeading = "参数：",
        .optionHelpGeneral = "显示本帮助，然后退出；写在命令之后时显示该命令的帮助。",
        .optionListPorts = "列出在哪个 ports.txt 中查找 COM 号以及每个 COM 号对应的设备，"
                           "然后退出。",
        .optionLanguage = "en 或 zh：帮助和消息的语言。默认：系统的语言（LC_ALL、LC_MESSAGES、"
                          "LANG）。",
        .optionPort = "串口：COM1 到 COM9，按 CORVANE_COMn 和 ports.txt 的对应关系（工作目录中的，"
                      "否则为菜单窗口在 ~/.config/corvane 中的；--list-ports 会说明是哪个），"
                      "或设备路径，如 /dev/ttyUSB0，或网络上的串口服务器：tcp://HOST:PORT"
                      "（原始数据，使用服务器自己的线路设置）或 rfc2217://HOST:PORT"
                      "（通过它设置波特率），或 Modbus TCP 网关：mbtcp://HOST[:PORT][/UNIT]"
                      "（未给出时端口为 502；UNIT 用于需要自己单元标识符的网关）。默认 COM1。",
        .scanSummary = "查找模块：在每种波特率下尝试每个地址。",
        .scanDescription =
            "在每种波特率下向每个地址发送读请求，并列出每个应答的模块：它的地址、波特率和三个读数。"
            "请求发出后 50 毫秒（--timeout）内还没有开始应答的模块视为不存在；"
            "串口服务器可能先收齐应答再转发，此时再加上应答在线路上的时间和 20 毫秒。"
            "已开始的应答可以持续到请求后 160 "
            "毫秒（与窗口相同），若应答在线路上的时间更长则以其为准；"
            "下一个请求在线路的静默间隔（3.5 个字符时间，至少 1.75 毫秒）之后发出。"
            "在 rfc2217:// 服务器上，每种波特率都在同一个连接上设置。"
            "除非给出 --all，找到第一个模块即停止。等待时间过后才到的应答会列出，"
            "并给出用足够长的 --timeout 重新扫描的命令。最坏情况（3 种波特率乘 247 个地址）约需 45 "
            "秒；"
            "标准错误输出是终端时，进度条显示剩余时间。Ctrl+C（SIGINT）或 SIGTERM "
            "在当前请求结束后停止扫描。退出状态：有模块应答为 0，没有为 1，"
            "串口无法打开、设备已断开或标准输出无法写入为 2。",
        .readSummary = "采集模块（或总线上的每个模块）并输出读数。",
        .readDescription =
            "采集模块，或依次采集地址列表中的每个模块（一轮），每个请求在标准输出上输出一行："
            "本地时间、有多个地址时的地址，以及带单位的三个读数，或应答错误的原因。"
            "完整且正确的应答或异常应答收齐、并且线路在其后保持了静默间隔时，请求即结束；"
            "否则在等待时间结束时结束，与窗口相同为 160 "
            "毫秒。此后才到的应答算作它自己的请求（应答过晚），"
            "不算作下一个请求的。使用 --csv 时，改为输出窗口 --log 写的行，前面有标题行。"
            "Ctrl+C（SIGINT）或 SIGTERM 在当前请求结束后停止；结束时计数写到标准错误输出，"
            "每个地址一行。退出状态：至少一个应答正常为 0，没有为 1，"
            "串口无法打开、设备已断开或标准输出无法写入为 2（此时停止读取，并统计未写入的行）。",
        .setAddressSummary = "给模块设新的模块地址。",
        .setAddressDescription =
            "像窗口的“确定”一样，把地址写入请求发给广播地址 0，所以线路上只能有这一个模块。"
            "经过 100 毫秒的停顿和 160 毫秒的应答时间后，在新地址 NEW 上读取以确认："
            "无论模块回显了写入请求，还是按 Modbus 标准保持沉默，都能确认。"
            "写入之前的 Ctrl+C（SIGINT）或 SIGTERM 会停止且不写入任何内容；"
            "写入之后会完成确认，再按一次则立即结束，并说明已发送的内容。"
            "退出状态：模块在 NEW 上应答为 0；没有应答、使用 --from 时 OLD 上没有应答或被停止为 1；"
            "串口无法打开、设备已断开或标准输出无法写入为 2。",
        .plotSummary = "把通信日志画成曲线（corvane plot --help）。",
        .listenSummary = "监听另一个主站驱动的总线，不发送任何数据。",
        .listenDescription =
            "打开线路但从不写入任何字节：每次另一个主站的请求与应答输出一行，与 read 的格式相同"
            "（本地时间、地址、读到模块寄存器时的读数，其他寄存器和位以数字表示，或应答错误的原因）"
            "，"
            "每段干扰连同其字节也输出一行。只有结构（请求的功能码、应答的字节数）与 CRC "
            "都相符时才算一帧；"
            "线路的静默结束一个不会再完整的帧。请求后超过 --timeout（默认 160 "
            "毫秒）才结束的应答为应答过晚，"
            "两倍时间内仍没有的为无应答；在等待的请求还来不及应答时出现的请求属于另一个主站。"
            "--baud auto 从听到的数据找出波特率和校验位。--csv 改为输出通信日志的行，供 corvane "
            "plot 使用；"
            "--pcap FILE 把每帧连同时间写给 Wireshark（用户链路类型 147，Modbus RTU）。--rs485 "
            "不可用：监听不驱动线路。Ctrl+C（SIGINT）或 SIGTERM "
            "结束监听；听到的内容写到标准错误输出。"
            "退出状态：听到帧为 0，没有为 1，串口无法打开、设备已断开或标准输出无法写入为 2。",
        .monitorSummary = "打开整条总线的监视窗口（corvane monitor --help）。",

        .optionBaud = "波特率。默认 9600。",
        .optionScanBaud = "要尝试的波特率，按此顺序，用逗号分隔。默认 9600,4800,115200。",
        .optionScanAddress = "要尝试的地址，FROM-TO 或单个地址，1 到 %1。默认 1-%2。",
        .optionScanTimeout = "请求后模块必须在多少毫秒内开始应答。默认 %1。",
        .optionAll = "找到第一个模块后继续扫描。",
        .optionReadAddress = "模块地址，1 到 %1，或地址列表，如 1,3,7-12：依次向每个地址发请求。"
                             "默认 1。",
        .optionInterval = "从一轮请求开始到下一轮开始的毫秒数；0：连续发送。默认 %1，与窗口相同。",
        .optionReadTimeout = "从请求到应答结束的毫秒数，至少为应答在线路上的时间"
                             "（9600 波特时 21.9 毫秒）。默认 %1，与窗口相同。",
        .optionCount = "N 个请求（不是轮）后结束。默认：直到 Ctrl+C。",
        .optionCsv = "按窗口 --log 的格式输出 CSV：一行标题，然后每个请求一行。",
        .optionFrom = "先确认有模块在地址 OLD 上应答。",
        .argumentNew = "新的模块地址，1 到 %1。",
        .optionParity = "校验位：N、E 或 O。默认 N，或 ports.txt 对该串口的设置。",
        .optionScanParity = "要尝试的校验位，N、E 或 O，用逗号分隔。默认 N，或 ports.txt "
                            "对该串口的设置。",
        .optionStop = "停止位：1 或 2。默认 1，或 ports.txt 对该串口的设置。",
        .optionScanStop = "要尝试的停止位，1 或 2，用逗号分隔。默认 1，或 ports.txt "
                          "对该串口的设置。",
        .optionEcho = "转换器能听到自己发出的数据（很多两线 RS-485 转换器如此）："
                      "从每个应答的开头去掉请求。",
        .optionRs485 = "串口打开期间使用内核的 RS-485 模式，由 RTS 控制发送，"
                       "用于不能自动切换方向的转换器；--rs485=BEFORE,AFTER "
                       "还在发送前后各等待相应的毫秒数（0 到 %1）。",
        .optionReconnect = "设备断开后输出一行，等待重新连接并继续采集；设备回来时再输出一行。",

        .noCommand = "没有给出命令。",
        .unknownCommand = "未知命令“%1”。",
        .optionBeforeCommand = "未知选项“%1”；命令应写在最前面。",
        .didYouMean = "是不是想用 %1？",
        .noPort = "--port：没有给出串口。",
        .notACom = "--port：“%1”不是 COM1 到 COM9；其他串口请用设备路径给出，如 /dev/ttyUSB0。",
        .notA = "%1：“%2”不是%3。",
        .aBaud = "波特率（%1 到 %2 的整数）",
        .notALineBaud = "--baud：串口不能设为 %1 波特；常用的波特率：%2。",
        .anAddress = " %1 到 %2 的地址",
        .addressRange = " FROM-TO 或单个地址（%1 <= FROM <= TO <= %2）",
        .addressList = " %1 到 %2 的地址列表，如 1,3,7-12",
        .aTimeout = " 1 到 %1 的毫秒数",
        .anInterval = " 0 到 %1 的毫秒数",
        .aCount = " 1 到 %1 的整数",
        .parityLetters = " N、E 或 O",
        .stopBitsDigits = " 1 或 2",
        .badRs485Delays = "--rs485=%1：延时应为 BEFORE,AFTER，两个 0 到 %2 的整数毫秒。",
        .needsNew = "set-address 需要新地址 NEW。",
        .badLanguage = "--language：“%1”不是 en 或 zh。",
        .scanTimeoutTooShort = "--timeout：%1 毫秒短于模块在 %3 波特下应答前保持的 %2 毫秒静默；"
                               "请至少给 %4。",
        .readTimeoutTooShort = "--timeout：%1 毫秒短于应答在 %3 波特下的 %2 毫秒线路时间"
                               "（%4 字节，每字节 %5 位）；请至少给 %6。",

        .baud = "%1 波特",
        .address = "地址 %1",
        .addresses = "地址 %1 和 %2",
        .listSeparator = "、",
        .foundCount = "找到 %1",
        .timeLeft = "剩余 %1:%2",
        .foundAt = "地址 %1，%2：",
        .stoppedOne = "扫描在 1 个请求中的第 %1 个后停止",
        .stoppedMany = "扫描在 %2 个请求中的第 %1 个后停止",
        .noneInThose = "；其中在 %1 上没有模块应答",
        .withinTimeout = "（在 %1 毫秒的等待时间之内）",
        .noneFound = "在 %1 上没有模块应答：%2，地址 %3 到 %4",
        .lateOne = "1 个应答在 %1 毫秒的等待时间过后才到（%2），最晚的在请求后 %3 毫秒："
                   "那里可能有模块；用更长的等待时间重新扫描以等待它：%4",
        .lateMany = "%1 个应答在 %2 毫秒的等待时间过后才到（%3），最晚的在请求后 %4 毫秒："
                    "那里可能有模块；用更长的等待时间重新扫描以等待它们：%5",
        .addressAt = "%1，%2",
        .windowBaud = "窗口程序的波特率在 %1 的第 2 行（现在是 %3）：请在关闭窗口后把它改为 %2",

        .hint = "连续 %1 次请求失败：%2",
        .adviceSeparator = "；",
        .adviceOnce = "%1；%2",
        .echoScanOn = "%1；去掉回显后继续扫描；%2",

        .addressPrefix = "地址 %1：",
        .notWrittenOne = "标准输出：1 行未写入",
        .notWrittenMany = "标准输出：%1 行未写入",
        .cannotWrite = "标准输出：无法写入：%1",
        .cutShort = "；最后写入的一行被截断，只写了 %2 字节中的 %1 字节",
        .deviceWentAway = "%1：设备已断开",
        .adapterGone = "转换器已拔出（%1）；等待重新连接",
        .adapterBack = "已重新连接（%1）",
        .sameAdapter = "同一个转换器，现在在 %1（之前：%2）",
        .otherDevice = "现在是另一个设备：%1（之前：%2）",

        .stoppedBeforeWrite = "在写入之前停止：没有向 %1 写入任何内容",
        .writeSentWaiting =
            "已发送地址 %1；正在地址 %1 上读取以确认（再按 Ctrl+C 则不等待直接停止）",
        .writeSentStopped =
            "已停止：地址 %1 已经在 %2 上发给广播地址，未确认：模块现在可能在地址 %1 "
            "上应答",
        .nothingWritten = "；没有写入任何内容",
        .sentToBroadcast = "地址 %1 已发给广播地址：%2",
        .echoedIt = "模块回显了它",
        .noEcho = "没有回显",
        .noEchoStandard = "没有回显，遵守 Modbus 标准的模块在广播后保持沉默",
        .nothingAnswered = "，之前的写入也无应答：线路上在 %1 波特下没有任何应答。"
                           "请检查波特率和接线，或用以下命令查找模块：corvane scan --port %2",
        .answeredBefore = "；写入之前模块在地址 %1 上应答过",
        .notConfirmedPrefix = "未确认：",
        .confirmed = "已确认：模块在%1上应答：%2",
        .fromFailed = "--from %1：%2；没有写入任何内容",
        .notConfirmedAfter = "，发生在地址 %1 发给广播地址之后；未确认",
        .whereAt = " %2 的地址 %1（%3 波特）",
        .sentOn = "%1，%2 波特（%3）",

        .seeAdapters = "；已插入的转换器：ls -l /dev/serial/by-id/",
        .heldBy = "；该进程是 %1",
        .tryReconnect = "；corvane read --reconnect 会等待设备重新连接并继续采集",
        .builtInPort = "；COM%1 是本机自带的串口 %2，不是 USB 转换器：请用 --port 给出转换器，"
                       "如 --port /dev/ttyUSB0（corvane --list-ports 列出每个 COM 号打开的设备）",
        .allFoundOne = "scan --all：在 %1 个请求中找到 1 个模块：%2",
        .allFoundMany = "scan --all：在 %2 个请求中找到 %1 个模块：%3",
        .notInReply = "（应答中没有%1）",
        .currentWord = "电流",
        .temperatureWord = "温度",
        .andWord = "和",

        .portsWorkingFolder = "工作目录中的",
        .portsMenuFolder = "菜单窗口的",
        .portsNotMade = "；尚未创建",
        .portsNoneHere = "，因为工作目录中没有",
    };
    // The table is static, so the reference stays valid after the return and later calls give the
    // same object without building it again. It is const: values are to be filled into copies of
    // the texts, which leaves the markers in place for the next message.
    return t;
}

} // namespace corvane::cli
