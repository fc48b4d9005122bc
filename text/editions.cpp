#include "edition.h"

#include <iterator>

namespace corvane {

const std::vector<const Edition *> &editions()
{
    static const std::vector<const Edition *> all{&english(), &chinese()};
    return all;
}

const std::vector<TextField> &textFields()
{
    static const TextField all[] = {
        {"windowTitle", &Texts::windowTitle},
        {"frame1", &Texts::frame1},
        {"frame7", &Texts::frame7},
        {"frame2", &Texts::frame2},
        {"label1", &Texts::label1},
        {"label2", &Texts::label2},
        {"label3", &Texts::label3},
        {"label4", &Texts::label4},
        {"label5", &Texts::label5},
        {"label17_0", &Texts::label17_0},
        {"label6", &Texts::label6},
        {"label18_0", &Texts::label18_0},
        {"label18_1", &Texts::label18_1},
        {"label18_2", &Texts::label18_2},
        {"label13_0", &Texts::label13_0},
        {"label14", &Texts::label14},
        {"label7", &Texts::label7},
        {"label8", &Texts::label8},
        {"connect", &Texts::connect},
        {"disconnect", &Texts::disconnect},
        {"start", &Texts::start},
        {"stop", &Texts::stop},
        {"writeOnce", &Texts::writeOnce},
        {"parityNone", &Texts::parityNone},
        {"parityOdd", &Texts::parityOdd},
        {"parityEven", &Texts::parityEven},
        {"portMissing", &Texts::portMissing},
        {"portOpened", &Texts::portOpened},
        {"otherErrors", &Texts::otherErrors},
        {"openPortFirst", &Texts::openPortFirst},
        {"parameterError", &Texts::parameterError},
        {"addressNotSet", &Texts::addressNotSet},
        {"dataNormal", &Texts::dataNormal},
        {"dataError", &Texts::dataError},
        {"portDevice", &Texts::portDevice},
        {"portDescription", &Texts::portDescription},
        {"portManufacturer", &Texts::portManufacturer},
        {"portSerialNumber", &Texts::portSerialNumber},
        {"portNothing", &Texts::portNothing},
    };
    // A field added to Texts and not here would go unchecked.
    static_assert(sizeof(all) / sizeof(all[0]) * sizeof(Text) == sizeof(Texts));
    static const std::vector<TextField> fields(std::begin(all), std::end(all));
    return fields;
}

const Edition *editionByProgram(const QString &program)
{
    for (const Edition *e : editions()) {
        if (program == QLatin1String(e->program))
            return e;
    }
    return nullptr;
}

} // namespace corvane
