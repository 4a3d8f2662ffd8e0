#pragma once

#include <string>
#include <string_view>

namespace Utility {

// The texts that mean true. Host command arguments are taken as sent: "1", "true", "TRUE" or "on".
// Option values are compared with their ASCII letters lowered and also take "yes": options come from
// settings that people type, commands from programs.
enum class TrueText { AsSent, AnyCase };

inline bool text_is_true(std::string_view text, TrueText rule) {
	std::string compared(text);
	if(rule == TrueText::AnyCase) {
		for(char &c : compared) {
			if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
		}
		if(compared == "yes") return true;
	} else if(compared == "TRUE") {
		return true;
	}
	return compared == "1" || compared == "true" || compared == "on";
}

} // namespace Utility
