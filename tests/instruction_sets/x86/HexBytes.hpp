#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Instruction bytes as "8B 07 ", for failure messages.
inline std::string hex_bytes(const std::vector<uint8_t> &bytes) {
	std::string text;
	char digits[4];
	for(const auto byte : bytes) {
		std::snprintf(digits, sizeof(digits), "%02X ", byte);
		text += digits;
	}
	return text;
}
