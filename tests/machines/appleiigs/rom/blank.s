; Nothing: the linker fills the 4 KB with zeros.
.segment "CODE"
	.byte 0
