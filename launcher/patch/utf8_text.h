// UTF-8 checks for texts from the patch server.
//
// Implements: the length of the well-formed UTF-8 sequence at a position
// (no overlong forms, no surrogates, nothing above U+10FFFF) and whether a
// whole text is well-formed UTF-8.
//
// Does not implement: conversion or repair of texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes of the well-formed sequence that starts TEXT[AT], 0 when none
// does; *CODE_POINT (when given) receives its value.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at, std::uint32_t* code_point = nullptr);

bool IsUtf8(std::string_view text);
