; The character ROMs the tests give the Apple II machines, made from the test's own font (font.inc).
;
; II and II+ (2 KB): the video shows glyph (code AND $3F) for every code, inverting codes $00..$3F and
; flashing $40..$7F itself, so the 64 glyphs are simply repeated four times.
;
; IIe (4 KB, assembled with -D IIE): the video shows codes $80..$FF as glyphs $80..$FF, inverted on the
; way out, so those glyphs are stored inverted to come out as drawn; codes $40..$7F with the
; alternative character set show glyphs $40..$7F, inverted too, so they are stored as drawn to come
; out inverse. The second 2 KB, which the video never reads, repeats the first.

.include "font.inc"

.segment "CHARSET"

.ifdef IIE
	.repeat 2
		font_glyphs 0
		font_glyphs 0
		font_glyphs $ff
		font_glyphs $ff
	.endrepeat
.else
	.repeat 4
		font_glyphs 0
	.endrepeat
.endif
