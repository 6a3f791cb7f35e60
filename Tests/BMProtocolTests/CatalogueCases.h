#pragma once
// What the catalogue tests share: the compact form, a decoding that must fail, and a value of
// every case of a catalogue.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "BMCoding/BMCoding.h"

namespace tidora::cataloguetest {

std::string compact(const auto& value) { return BMCoding::encoder(false).encode(value); }

template <class T>
CodingError decodeFailure(const std::string& text) {
    try {
        BMCoding::decoder().decode<T>(text);
    } catch (const CodingError& e) {
        return e;
    }
    ADD_FAILURE() << "decoded: " << text;
    return CodingError(CodingError::Kind::corruptData, "", "");
}

// A value of every case of a catalogue, each made from its alternative's default. The checks run
// over the values, so that they compile once rather than once for each case.
template <class Catalogue, std::size_t... I>
std::vector<Catalogue> caseValues(std::index_sequence<I...>) {
    return {Catalogue(std::variant_alternative_t<I, typename Catalogue::Value>{})...};
}
template <class Catalogue>
std::vector<Catalogue> everyCase() {
    return caseValues<Catalogue>(
        std::make_index_sequence<std::variant_size_v<typename Catalogue::Value>>());
}

}  // namespace tidora::cataloguetest
