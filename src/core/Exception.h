#pragma once

#include <stdexcept>
#include <string>

// Errors carry a fixed English text; the user interface translates it when it shows it.
class EvqError : public std::runtime_error {
public:
    explicit EvqError(const std::string& AMessage) : std::runtime_error(AMessage) {}
};
