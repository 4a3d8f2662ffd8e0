#pragma once

// What the Apple II benches share: the tests' own Apple II ROMs, assembled as the tests build, and an
// enhanced IIe made from them with the ROM requests answered from a map.

#include "ReadFile.hpp"
#include "machines/appleii/ConcreteMachine.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A file of the tests' assembled Apple II ROMs, whole; empty where they were not assembled.
inline std::vector<uint8_t> apple_ii_test_rom(const std::string &name) {
#ifdef VYBRM_APPLEII_ROMS
	return read_file(std::string(VYBRM_APPLEII_ROMS) + "/" + name);
#else
	return read_file("/" + name);
#endif
}

// Says, for the bench `bench`, that the ROMs it needs are not there; answers the exit status to return.
inline int apple_ii_test_roms_missing(const char *bench) {
	std::fprintf(stderr, "%s: the tests' Apple II ROMs were not assembled (is cc65 installed?)\n", bench);
	return 1;
}

// An enhanced IIe for `target`, whose ROM requests are answered with `system` as its system ROM,
// `characters` as its character ROM and whatever else `cards` holds.
template <bool has_mockingboard>
auto make_enhanced_iie(const Analyser::Static::AppleII::Target &target, const std::vector<uint8_t> &system,
                       const std::vector<uint8_t> &characters, ROM::Map cards = {}) {
	using Model = Analyser::Static::AppleII::Target::Model;
	cards[ROM::Name::AppleIIEnhancedE] = system;
	cards[ROM::Name::AppleIIEnhancedECharacter] = characters;
	return std::make_unique<Apple::II::ConcreteMachine<Model::EnhancedIIe, has_mockingboard>>(
	    target, [cards = std::move(cards)](const ROM::Request &) { return cards; });
}
