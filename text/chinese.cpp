/*
 * Builds one record holding the Chinese window texts, the poll interval, the reply rule, the
 * control geometry and the Qt translation to load, and hands out that same object on each call.
 * The two fonts are set up before the record because its override rows copy them. The compiler has
 * to read this source and store its literals as UTF-8, since Text::str() decodes their bytes as
 * UTF-8.
 */
#include "edition.h"

namespace corvane {

const Edition &chinese()
{
    using namespace std::chrono_literals;
    static const FontSpec frameFont{12, true};
    static const FontSpec buttonFont{15, false};
    // Designated initializers must keep the declaration order in edition.h, so frame7 stands
    // before frame2. In an override row, {} leaves the font empty and the main table's font
    // applies, while FontSpec{} on Command1 is a present value with points 0 and asks for the
    // window's default font. Rectangles are left, top, width, height in twips, 1440 to the inch:
    // Command1's 1215 by 495 comes to 81 by 33 pixels at 96 dpi.
    static const Edition e{
        .program = "ormel_c",
        .text =
            {
                .windowTitle = "表头0.56\"  电压、电流、温度Modbus调试软件"
                               "                                      "
                               "Tesmora",
                .frame1 = " 通讯设置 ",
                .frame7 = " 模拟量采集 ",
                .frame2 = " 模块地址更改 ",
                .label1 = "串口号",
                .label2 = "波特率",
                .label3 = "校验位",
                .label4 = "数据位",
                .label5 = "停止位",
                .label17_0 = "模块地址:",
                .label6 = "模块地址:",
                .label18_0 = "电    压:",
                .label18_1 = "电    流:",
                .label18_2 = "温    度:",
                .label13_0 = "Send:",
                .label14 = "Receive:",
                .label7 = "Message:",
                .label8 = "Nimbrel",
                .connect = "打开串口",
                .disconnect = "关闭串口",
                .start = "采 集",
                .stop = "停 止",
                .writeOnce = "确 定",
                .parityNone = "无校验",
                .parityOdd = "奇校验",
                .parityEven = "偶校验",
                .portMissing = "串口不存在！",
                .portOpened = "串口已打开！",
                .otherErrors = "其它错误",
                .openPortFirst = "请先打开串口！",
                .parameterError = "参数设置错误！",
                .addressNotSet = "模块地址未设置！",
                .dataNormal = "通讯数据正常！",
                .dataError = "通讯数据错误！",
                .portDevice = "设备：",
                .portDescription = "描述：",
                .portManufacturer = "制造商：",
                .portSerialNumber = "序列号：",
                .portNothing = "未连接任何设备",
            },
        .pollInterval = 250ms,
        .trailingByte = false,
        .overrides =
            {
                {"Frame1", {120, 120, 2175, 4455}, frameFont},
                {"Label1", {240, 480, 630, 210}, {}},
                {"Label2", {240, 1080, 630, 210}, {}},
                {"Label3", {240, 1680, 630, 210}, {}},
                {"Label4", {240, 2280, 630, 210}, {}},
                {"Label5", {240, 2880, 630, 210}, {}},
                {"Combo1", {960, 480, 975, 300}, {}},
                {"Combo2", {960, 1080, 975, 300}, {}},
                {"Combo3", {960, 1680, 975, 300}, {}},
                {"Combo4", {960, 2280, 975, 300}, {}},
                {"Combo5", {960, 2880, 975, 300}, {}},
                {"Command1", {720, 3600, 1215, 495}, FontSpec{}},
                {"Frame7", {2640, 120, 4695, 2775}, frameFont},
                {"Label17(0)", {240, 520, 945, 210}, {}},
                {"Label18(0)", {240, 1050, 945, 210}, {}},
                {"Label18(1)", {240, 1650, 945, 210}, {}},
                {"Label18(2)", {240, 2250, 945, 210}, {}},
                {"Command_OK3", {3240, 2040, 1095, 495}, buttonFont},
                {"Frame2", {2640, 3120, 4695, 1095}, frameFont},
                {"Label6", {240, 525, 945, 210}, {}},
                {"Combo_Addr(0)", {1200, 480, 1335, 300}, {}},
                {"Command_OK1", {3240, 360, 1095, 495}, buttonFont},
                {"Label9", {2880, 4320, 4695, 255}, {}},
            },
        .qtLanguage = "zh_CN",
    };
    // The object lives until static destruction at exit, so callers may keep its address, as the
    // list in editions() does.
    return e;
}

} // namespace corvane
