#pragma once

namespace Apple {

// The head stepper of a 5.25-inch Apple drive: four magnets around a rotor with eight positions a
// quarter track apart. Magnet m pulls the rotor towards position 2m; several magnets on at once pull
// it towards their average, so two neighbours hold it on the quarter track between them. Shared by the
// Disk II card, which drives the magnets from its soft switches, and the 5.25-inch drive on an IWM,
// whose four control lines are the magnets.
class DiskIIStepper {
public:
	// Energises exactly the magnets in `mask` (bit m for magnet m); answers the head's move in quarter
	// tracks, positive inwards. Switching every magnet off, or changing nothing, leaves the rotor where
	// it is.
	int set_magnets(int mask) {
		mask &= 0xf;
		if(mask == mask_) return 0;
		mask_ = mask;
		if(!mask) return 0;

		int pull = 0, magnets = 0;
		for(int m = 0; m < 4; ++m) {
			if(!(mask & (1 << m))) continue;
			// The magnet's signed distance from the rotor, -4 to 3 positions.
			pull += ((position_ - 2 * m + 4) & 7) - 4;
			++magnets;
		}
		// The rotor settles at the magnets' average, truncated towards zero.
		const int move = -pull / magnets;
		position_ = (position_ + move) & 7;
		return move;
	}

	int magnets() const { return mask_; }
	int position() const { return position_; }

private:
	int mask_ = 0;
	int position_ = 0;
};

} // namespace Apple
