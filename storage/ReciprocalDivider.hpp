#pragma once

#include "utility/HotInline.hpp"

#include <bit>
#include <cstdint>

namespace Storage {

// Divides unsigned 64-bit numbers by one divisor, fixed at construction, with a multiplication and
// shifts rather than a division: for the per-pulse arithmetic of a reader whose divisor (clocks per
// bit, a cell's length in clocks) changes once a track while the numerator changes every pulse. A
// sanitising build also tests every division by a divisor it cannot see for zero; this needs no test.
//
// The divisor d lies in (2^(l-1), 2^l]. The reciprocal 2^(64+l) / d, rounded up, needs 65 bits: its
// low 64 are kept as `multiplier_`, so that the high half of multiplier_ · n, plus n, shifted right
// l places, is n / d exactly for every n (the rounding error stays below 1 / d). n is added as
// t + (n - t) / 2 then shifted l - 1 places, so the sum cannot overflow. A divisor of 1 takes no shift
// and a zero multiplier, passing n through.
class ReciprocalDivider {
public:
	constexpr explicit ReciprocalDivider(uint64_t divisor = 1) noexcept {
		if(divisor <= 1) return;
		const int l = 64 - std::countl_zero(divisor - 1);
		const uint64_t excess = (l < 64 ? uint64_t(1) << l : 0) - divisor; // 2^l - d, below d.
		multiplier_ = uint64_t((uint128(excess) << 64) / divisor) + 1;
		half_shift_ = 1;
		final_shift_ = l - 1;
	}

	// numerator / divisor. Inlined wherever it is used, being per pulse; the shifts are masked, which
	// changes nothing as they are below 64, so that a sanitising build need not test them.
	VYBRM_HOT_INLINE constexpr uint64_t quotient(uint64_t numerator) const noexcept {
		const uint64_t high = uint64_t((uint128(multiplier_) * numerator) >> 64);
		return (high + ((numerator - high) >> (half_shift_ & 63))) >> (final_shift_ & 63);
	}

	friend constexpr bool operator==(const ReciprocalDivider &, const ReciprocalDivider &) = default;

private:
	__extension__ typedef unsigned __int128 uint128;

	uint64_t multiplier_ = 0;
	int half_shift_ = 0;
	int final_shift_ = 0;
};

} // namespace Storage
