// Lists of slave addresses as mbpoll's -a takes them: "1,3,7-12" (or "7:12").
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace corvane::modbus {

// The addresses in the order given, each once; nullopt when a part is not a whole number
// from low to high, or a range runs backwards.
std::optional<std::vector<int>> parseAddressList(const QString &text, int low, int high);

} // namespace corvane::modbus
