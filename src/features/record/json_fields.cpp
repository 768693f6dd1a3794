/*
 * Reads JSON into records one field at a time. read_record accepts a struct either as an array
 * matched to the field list by position or as an object matched by key, and calls each field's
 * reader; the read_value overloads check a single value's JSON kind before storing it. The first
 * failing field stops the read and its text becomes the error.
 */
#include "features/record/json_fields.hpp"

#include <limits>

#include <fmt/format.h>

#include "shared/command_args.hpp"

namespace veltrin_lib::features::record::reader {

std::string invalid_type(const Json& value, std::string_view expected) {
  return shared::ipc::invalid_type(value, expected);
}

namespace {

// A present value of one field: null is "absent" for an optional field, a type error otherwise.
Result read_present(const Field& field, const Json& value) {
  // For an optional field, null is accepted and field.read is skipped, so the output keeps its
  // prior value.
  if (!field.required && value.is_null()) return {};
  return field.read(value);
}

}  // namespace

Result read_record(const Json& value, std::string_view type_name, std::span<const Field> fields) {
  if (value.is_array()) {
    // The array form must match exactly: with 3 fields, a 2-element array fails with "invalid
    // length 2, expected struct X with 3 elements", and a 4-element one fails the same way.
    if (value.size() != fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements",
                                         value.size(), type_name, fields.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto ok = read_present(fields[i], value[i]); !ok) return ok;
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", type_name)));

  // Members in the order they came, as a streaming reader meets them; missing ones at the end.
  std::vector<bool> seen(fields.size(), false);
  // Members whose key matches no field are skipped without error.
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != it.key()) continue;
      if (auto ok = read_present(fields[i], it.value()); !ok) return ok;
      seen[i] = true;
      break;
    }
  }
  // Missing required fields are checked only after every present member has been read, so a type
  // error in a present member is reported instead of a missing field.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return std::unexpected(fmt::format("missing field `{}`", fields[i].key));
    }
  }
  return {};
}

Result read_value(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Result read_value(const Json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

Result read_value(const Json& value, std::int64_t& out) {
  // Unsigned values above the i64 maximum, such as 2^63, are rejected with their value in the
  // message; a non-integer number such as 1.5 falls through to the invalid-type error.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", u));
    }
    out = static_cast<std::int64_t>(u);
    return {};
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return {};
  }
  return std::unexpected(invalid_type(value, "i64"));
}

Result read_value(const Json& value, double& out) {
  // Integer, unsigned and floating JSON numbers are all accepted and converted to double.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  out = value.get<double>();
  return {};
}

}  // namespace veltrin_lib::features::record::reader
