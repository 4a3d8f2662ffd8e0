# The 6502 tests need nothing registered beyond gtest discovery yet.
