#pragma once
// Heavy headers that nearly every translation unit includes.
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <fmt/format.h>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
