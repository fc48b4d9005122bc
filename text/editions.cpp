#include "edition.h"

namespace corvane {

const std::vector<const Edition *> &editions()
{
    static const std::vector<const Edition *> all{&english(), &chinese()};
    return all;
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
