#pragma once
#include <string_view>

namespace veltrin_lib::shared {
// The PEM root set compiled into the executable; the only certificates any client trusts.
std::string_view trust_anchors_pem();
}
