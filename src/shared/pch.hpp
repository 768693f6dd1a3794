#pragma once
// Heavy headers that nearly every translation unit includes.
#include <fmt/format.h>
#include <boost/asio.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
