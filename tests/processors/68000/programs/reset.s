| The RESET instruction pulses the reset line and carries on; a double fault (an address error
| while stacking an address error's frame on an odd stack) halts until the processor is reset,
| after which it starts again from the reset vector.

	.include "common.inc"

start:
	addq.w #1,(boot_count).w
	cmp.w #1,(boot_count).w
	bne.s second_start

	moveq #1,%d7
	reset
	move.l #0x7001,%sp
	move.l #0x5001,%a1
	move.w (%a1),%d0
	bra fail

second_start:
	moveq #2,%d7
	cmp.w #2,(boot_count).w
	bne fail
	cmp.l #supervisor_stack,%sp
	bne fail
	bra pass
