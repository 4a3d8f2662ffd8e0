| A stand-in Macintosh ROM for the machine tests. Entered through the start-up overlay, it leaves the
| overlay, finds the RAM size by its mirrors, draws into both screen buffers, fills the sound buffer and
| turns the sound on, counts the VIA's vertical-blank and timer 1 interrupts and the SCC's mouse
| interrupts, talks to the real-time clock over its three wires, asks the keyboard for its model
| number, reads raw disk bytes from the internal drive through the IWM, on the Plus reads and writes the
| hard disk through the 5380 (and, on a partitioned disk, installs the disk's own driver and reads and
| writes through that), and then polls the keyboard for ever. Results go to the table at RESULTS;
| DONE holds 0xD0DE once everything but the polling is done.

	.equ	RESULTS, 0x1000
	.equ	DONE, RESULTS + 0x00		| .w 0xD0DE when set up
	.equ	RAM_TOP, RESULTS + 0x02		| .l the first address above RAM
	.equ	VBL_COUNT, RESULTS + 0x06	| .l
	.equ	TIMER_COUNT, RESULTS + 0x0a	| .l
	.equ	SCC_COUNT, RESULTS + 0x0e	| .l
	.equ	PRAM_VALUE, RESULTS + 0x12	| .w parameter RAM byte 8 as read back
	.equ	SECONDS, RESULTS + 0x14		| .l the seconds counter as read
	.equ	MODEL, RESULTS + 0x18		| .w the keyboard's model number
	.equ	KEY_COUNT, RESULTS + 0x1a	| .w keys received
	.equ	DISK_COUNT, RESULTS + 0x1c	| .w disk bytes captured
	.equ	SCSI_STATUS, RESULTS + 0x1e	| .w x 3 the Plus's read, write and read-back status bytes
	.equ	SCSI_MAP_STATUS, RESULTS + 0x24	| .w x 2 the status of reading the partition map, and the driver
	.equ	SCSI_WRITTEN, RESULTS + 0x28	| .l the block written and read back
	.equ	SCSI_CDB, RESULTS + 0x30	| a command being built
	.equ	DRV_INSTALL, RESULTS + 0x40	| .w what the driver's install entry answered
	.equ	DRV_POSTED, RESULTS + 0x42	| .w the event posted, .l its message
	.equ	DRV_ADDED, RESULTS + 0x48	| .l d0 given to _AddDrive, .l the drive queue element
	.equ	DRV_READ_RESULT, RESULTS + 0x50	| .w result, .l ioActCount, .l dCtlPosition after the read
	.equ	DRV_WRITE_RESULT, RESULTS + 0x5a | .w result, .l ioActCount of the write
	.equ	DRV_BACK_RESULT, RESULTS + 0x60	| .w the result of reading it back
	.equ	DRV_RANGE_RESULT, RESULTS + 0x62 | .w the result of a read past the partition's end
	.equ	DRV_STATUS_RESULT, RESULTS + 0x64 | .w the result of the drive status call
	.equ	DRV_IODONE, RESULTS + 0x66	| .w calls that ended through IODone, a1 the entry
	.equ	DRV_TRAP, RESULTS + 0x68	| .w a trap (or SCSI Manager selector) there is no stand-in for
	.equ	DRV_INSTALLS, RESULTS + 0x6a	| .w _DrvrInstall calls, .w the reference number given
	.equ	SCSI_READ0, 0x6000		| block 0 of the hard disk, as read
	.equ	SCSI_PATTERN, 0x6400		| written to SCSI_WRITTEN
	.equ	SCSI_READ2, 0x6800		| that block, as read back
	.equ	SCSI_MAP, 0x9000		| blocks 1 to 3, as read
	.equ	SCSI_DRIVER, 0xa000		| the driver the map names, up to 16 blocks
	.equ	KEYS, 0x1100			| the key codes received, in order
	.equ	DISK_BYTES, 0x2000		| raw bytes from the disk
	.equ	DISK_LENGTH, 12000

	| The VIA: register n at VIA + n x 0x200, on the upper (even) byte lane.
	.equ	VIA, 0xefe1fe
	.equ	vORB, VIA + 0x0000
	.equ	vDDRB, VIA + 0x0400
	.equ	vDDRA, VIA + 0x0600
	.equ	vT1C, VIA + 0x0800
	.equ	vT1CH, VIA + 0x0a00
	.equ	vT1L, VIA + 0x0c00
	.equ	vT1LH, VIA + 0x0e00
	.equ	vSR, VIA + 0x1400
	.equ	vACR, VIA + 0x1600
	.equ	vPCR, VIA + 0x1800
	.equ	vIFR, VIA + 0x1a00
	.equ	vIER, VIA + 0x1c00
	.equ	vORA, VIA + 0x1e00

	| Port A: main screen (6), SEL low (5), overlay off (4), main sound buffer (3), volume 7.
	.equ	PORTA_MAIN, 0x4f
	.equ	PORTA_ALTERNATE, 0x0f

	| The SCC: reads on the upper lane from 0x9FFFF8, writes on the lower from 0xBFFFF9.
	.equ	sccRBCtl, 0x9ffff8
	.equ	sccWBCtl, 0xbffff9
	.equ	sccWACtl, 0xbffffb

	| The IWM: line n at IWM + n x 0x200, on the lower (odd) byte lane.
	.equ	IWM, 0xdfe1ff
	.equ	ph0L, IWM + 0x0000
	.equ	ph0H, IWM + 0x0200
	.equ	ph1L, IWM + 0x0400
	.equ	ph1H, IWM + 0x0600
	.equ	ph2L, IWM + 0x0800
	.equ	ph2H, IWM + 0x0a00
	.equ	ph3L, IWM + 0x0c00
	.equ	ph3H, IWM + 0x0e00
	.equ	mtrOff, IWM + 0x1000
	.equ	mtrOn, IWM + 0x1200
	.equ	intDrive, IWM + 0x1400
	.equ	q6L, IWM + 0x1800
	.equ	q6H, IWM + 0x1a00
	.equ	q7L, IWM + 0x1c00
	.equ	q7H, IWM + 0x1e00

	.text
	.long	0x00008000		| reset: supervisor stack (in RAM once the overlay is gone)
	.long	start			| reset: program counter, in the ROM's own place

start:
	move.w	#0x2700,sr
	| Leave the overlay before anything touches the stack: RAM is at 0 from then on.
	move.b	#0x7f,vDDRA
	move.b	#PORTA_MAIN,vORA
	lea	0x8000,sp

	| RAM size by its mirrors: 128 KB repeats at 0x20000, 512 KB at 0x80000.
	move.l	#0x20000,d7
	move.w	#0x1234,0
	move.w	#0x5678,0x20000
	cmp.w	#0x5678,0
	beq.s	1f
	move.l	#0x80000,d7
	move.w	#0x9abc,0x80000
	cmp.w	#0x9abc,0
	beq.s	1f
	move.l	#0x400000,d7
1:	move.l	d7,a5				| a5: the top of RAM

	| Clear the result table and the key list.
	lea	RESULTS,a0
	move.w	#0x7f,d0
2:	clr.l	(a0)+
	dbra	d0,2b
	move.l	a5,RAM_TOP

	| Vectors: level 1 (the VIA) and level 2 (the SCC) autovectors.
	move.l	#via_interrupt,0x64
	move.l	#scc_interrupt,0x68

	| Both screen buffers: word n of the main one holds n, of the alternate one n XOR 0xFFFF with
	| a vertical bar.
	move.l	a5,a0
	sub.l	#0x5900,a0
	move.l	a5,a1
	sub.l	#0xd900,a1
	move.w	#10943,d0
	moveq	#0,d1
3:	move.w	d1,(a0)+
	move.w	d1,d2
	not.w	d2
	move.w	d1,d3
	and.w	#0x1f,d3
	bne.s	4f
	move.w	#0x8001,d2
4:	move.w	d2,(a1)+
	addq.w	#1,d1
	dbra	d0,3b

	| The sound buffer: 370 words, a square wave of sixteen-line halves at levels 0x40 and 0xC0; each low
	| byte the pulse width 0x2D, which turns a 400K drive at 392.5 rpm, about right for track 0.
	move.l	a5,a0
	sub.l	#0x300,a0
	move.w	#369,d0
	moveq	#0,d1
5:	move.w	#0x402d,d2
	btst	#3,d1
	beq.s	6f
	move.w	#0xc02d,d2
6:	move.w	d2,(a0)+
	addq.w	#1,d1
	dbra	d0,5b

	| Port B: sound on (7 low), the clock's lines as outputs, its interface reset.
	move.b	#0x04,vORB
	move.b	#0x87,vDDRB

	| The VIA's interrupts: CA1 (vertical blank, on its falling edge) and timer 1, free-running
	| at 100 Hz of the 783,360 Hz E clock.
	move.b	#0x00,vPCR
	move.b	#0x40,vACR
	move.b	#(7832 & 0xff),vT1L
	move.b	#(7832 >> 8),vT1LH
	move.b	#(7832 & 0xff),vT1C
	move.b	#(7832 >> 8),vT1CH
	move.b	#0x7f,vIFR
	move.b	#0xc2,vIER

	| The SCC: DCD changes on both channels are external/status interrupts; master enable.
	lea	sccWBCtl,a0
	lea	sccWACtl,a1
	move.b	#0x0f,(a0)
	move.b	#0x08,(a0)
	move.b	#0x0f,(a1)
	move.b	#0x08,(a1)
	move.b	#0x01,(a0)
	move.b	#0x01,(a0)
	move.b	#0x01,(a1)
	move.b	#0x01,(a1)
	move.b	#0x09,(a0)
	move.b	#0x08,(a0)

	move.w	#0x2000,sr

	| The clock: write parameter RAM byte 8, read it back, read the seconds, then set them.
	move.b	#0x61,d0			| write parameter RAM 8
	bsr	clock_send
	move.b	#0xa5,d0
	bsr	clock_send
	bsr	clock_end
	move.b	#0xe1,d0			| read parameter RAM 8
	bsr	clock_send
	bsr	clock_receive
	bsr	clock_end
	move.w	d0,PRAM_VALUE
	moveq	#3,d3				| seconds bytes 3 to 0, most significant first
	moveq	#0,d4
7:	move.b	d3,d0
	lsl.b	#2,d0
	or.b	#0x81,d0
	bsr	clock_send
	bsr	clock_receive
	bsr	clock_end
	lsl.l	#8,d4
	move.b	d0,d4
	dbra	d3,7b
	move.l	d4,SECONDS
	move.b	#0x35,d0			| clear write protect
	bsr	clock_send
	move.b	#0x00,d0
	bsr	clock_send
	bsr	clock_end
	moveq	#3,d3				| seconds := 0x12345678
	move.l	#0x12345678,d4
8:	move.b	d3,d0
	lsl.b	#2,d0
	or.b	#0x01,d0
	bsr	clock_send
	move.l	d4,d0
	move.w	d3,d1
	lsl.w	#3,d1
	lsr.l	d1,d0
	bsr	clock_send
	bsr	clock_end
	dbra	d3,8b

	| The keyboard's model number.
	moveq	#0x16,d0
	bsr	keyboard_command
	move.w	d0,MODEL

	| The internal drive: fast cells, ENABLE on, the motor on; head 0 of track 0.
	tst.b	mtrOff
	tst.b	q6H
	move.b	#0x1f,q7H
	tst.b	q7L
	tst.b	q6L
	tst.b	intDrive
	tst.b	mtrOn
	tst.b	ph0L				| register 0010: motor on
	tst.b	ph1H
	tst.b	ph2L
	tst.b	ph3H
	tst.b	ph3L
	tst.b	ph1L				| register 0100: reading it selects head 0
	tst.b	ph2H
	tst.b	q6H
	tst.b	q7L
	tst.b	q6L
	| Half a second for the motor.
	move.l	VBL_COUNT,d0
	add.l	#30,d0
9:	cmp.l	VBL_COUNT,d0
	bhi.s	9b
	| A byte comes every 16 microseconds: no interrupts while they are taken.
	move.w	#0x2700,sr
	lea	DISK_BYTES,a0
	lea	q6L,a1
	move.w	#DISK_LENGTH-1,d1
10:	move.b	(a1),d0
	bpl.s	10b
	move.b	d0,(a0)+
	dbra	d1,10b
	move.w	#0x2000,sr
	move.w	#DISK_LENGTH,DISK_COUNT

	| The Plus: read block 0 of the hard disk at SCSI ID 6 and blocks 1 to 3. On a partitioned disk
	| (block 1 begins "PM") read the driver that block 0 names and write a pattern to the third block of
	| the first partition; otherwise write it to block 2. Then read the written block back.
	cmp.l	#0x400000,a5
	bne	11f
	lea	read_block_0(pc),a0
	lea	SCSI_READ0,a1
	bsr	scsi_command
	move.w	d0,SCSI_STATUS
	lea	read_map(pc),a0
	lea	SCSI_MAP,a1
	bsr	scsi_command
	move.w	d0,SCSI_MAP_STATUS
	moveq	#2,d6
	cmp.w	#0x504d,SCSI_MAP
	bne.s	13f
	add.l	SCSI_MAP+8,d6
	move.l	SCSI_READ0+18,d0		| the driver's first block
	move.w	SCSI_READ0+22,d1		| and its length
	cmp.w	#16,d1
	bls.s	14f
	moveq	#16,d1
14:	moveq	#0x08,d2
	bsr	make_command
	lea	SCSI_DRIVER,a1
	bsr	scsi_command
	move.w	d0,SCSI_MAP_STATUS+2
	tst.w	d0
	bne.s	13f
	bsr	driver_test
13:	move.l	d6,SCSI_WRITTEN
	lea	SCSI_PATTERN,a1
	move.w	#511,d0
	moveq	#0,d1
12:	move.b	d1,d2
	eor.b	#0x5a,d2
	move.b	d2,(a1)+
	addq.w	#1,d1
	dbra	d0,12b
	move.l	d6,d0
	moveq	#1,d1
	moveq	#0x0a,d2
	bsr	make_command
	lea	SCSI_PATTERN,a1
	bsr	scsi_command
	move.w	d0,SCSI_STATUS+2
	move.l	d6,d0
	moveq	#1,d1
	moveq	#0x08,d2
	bsr	make_command
	lea	SCSI_READ2,a1
	bsr	scsi_command
	move.w	d0,SCSI_STATUS+4
11:
	move.w	#0xd0de,DONE

	| Poll the keyboard for ever, keeping every key code it gives.
poll:
	moveq	#0x10,d0
	bsr	keyboard_command
	cmp.b	#0x7b,d0
	beq.s	poll
	lea	KEYS,a0
	move.w	KEY_COUNT,d1
	and.w	#0xff,d1
	move.b	d0,0(a0,d1.w)
	addq.w	#1,KEY_COUNT
	bra.s	poll

| The 5380: registers read at even addresses from 0x580000 and written at odd ones from 0x580001,
| sixteen bytes apart.
	.equ	sCurrentData, 0x580000
	.equ	sOutputData, 0x580001
	.equ	sInitiatorCommand, 0x580011
	.equ	sMode, 0x580021
	.equ	sTargetCommand, 0x580031
	.equ	sBusStatus, 0x580040

read_block_0:	.byte	0x08, 0x00, 0x00, 0x00, 0x01, 0x00
read_map:	.byte	0x08, 0x00, 0x00, 0x01, 0x03, 0x00
	.even

| Builds at SCSI_CDB the six-byte command d2.b for d1.b blocks from block d0, and points a0 at it.
make_command:
	lea	SCSI_CDB,a0
	move.b	d2,(a0)
	move.l	d0,d2
	swap	d2
	and.b	#0x1f,d2
	move.b	d2,1(a0)
	move.w	d0,d2
	lsr.w	#8,d2
	move.b	d2,2(a0)
	move.b	d0,3(a0)
	move.b	d1,4(a0)
	clr.b	5(a0)
	rts

| Runs the six-byte command at a0 on SCSI ID 6 by programmed I/O, data going out from or in to a1;
| returns the status byte in d0, or -2 if the target never answered.
scsi_command:
	move.l	#100000,d1
1:	btst	#6,sBusStatus			| wait for the bus to be free
	beq.s	2f
	subq.l	#1,d1
	bne.s	1b
	bra	scsi_fail
2:	move.b	#0xc0,sOutputData		| own ID 7, target 6
	move.b	#0x01,sMode			| arbitrate
	move.b	#0x09,sInitiatorCommand		| data bus and BSY
	move.b	#0x0d,sInitiatorCommand		| and SEL
	move.b	#0x00,sMode
	move.b	#0x05,sInitiatorCommand		| data bus and SEL: the target answers with BSY
	move.l	#100000,d1
3:	btst	#6,sBusStatus
	bne.s	4f
	subq.l	#1,d1
	bne.s	3b
	clr.b	sInitiatorCommand
	bra	scsi_fail
4:	clr.b	sInitiatorCommand
	moveq	#-1,d3
scsi_phase:
	move.l	#1000000,d1
5:	move.b	sBusStatus,d2
	btst	#6,d2				| BSY gone: the command is over
	beq.s	scsi_done
	btst	#5,d2				| REQ: a byte to move
	bne.s	6f
	subq.l	#1,d1
	bne.s	5b
	bra	scsi_fail
6:	lsr.b	#2,d2				| the phase: MSG, C/D, I/O
	and.b	#7,d2
	move.b	d2,sTargetCommand
	btst	#0,d2
	bne.s	scsi_in
	btst	#1,d2				| out: command bytes, or data
	beq.s	7f
	move.b	(a0)+,d4
	bra.s	8f
7:	move.b	(a1)+,d4
8:	move.b	d4,sOutputData
	move.b	#0x01,sInitiatorCommand
	move.b	#0x11,sInitiatorCommand		| ACK
	bsr.s	scsi_wait_request_gone
	clr.b	sInitiatorCommand
	bra.s	scsi_phase
scsi_in:
	move.b	sCurrentData,d4
	cmp.b	#1,d2				| data in
	bne.s	9f
	move.b	d4,(a1)+
	bra.s	10f
9:	cmp.b	#3,d2				| status
	bne.s	10f
	moveq	#0,d3
	move.b	d4,d3
10:	move.b	#0x10,sInitiatorCommand		| ACK
	bsr.s	scsi_wait_request_gone
	clr.b	sInitiatorCommand
	bra	scsi_phase
scsi_done:
	move.l	d3,d0
	rts
scsi_fail:
	moveq	#-2,d0
	rts
scsi_wait_request_gone:
	move.l	#100000,d5
1:	btst	#5,sBusStatus
	beq.s	2f
	subq.l	#1,d5
	bne.s	1b
2:	rts

| The driver that block 0 names, used as the system would use it: its install entry, called with the
| disk's SCSI ID, finds its partition, installs itself and adds a drive; then its Prime entry reads the
| volume's first four blocks, writes two blocks, reads them back and is asked for blocks past the
| partition's end, and its Status entry gives the drive status. The traps it calls are the stand-ins
| below.
	.equ	JIODone, 0x08fc
	.equ	UTableBase, 0x011c
	.equ	DrvQHdr, 0x0308			| qFlags.w, qHead.l, qTail.l
	.equ	DRIVER_COPY, 0xd000		| where the driver runs, up to 16 blocks
	.equ	DCE, 0xc000			| the one device control entry
	.equ	DCE_HANDLE, 0xc040		| and its master pointer
	.equ	OTHER_DRIVE, 0xc054		| a drive already in the queue, its flags before it
	.equ	UNIT_TABLE, 0xc100		| 48 entries
	.equ	PB, 0xc200			| the parameter block of every call
	.equ	DRV_PATTERN, 0xc400		| two blocks written through the driver
	.equ	DRV_BACK, 0xc800		| and read back
	.equ	DRV_READ, 0xf000		| four blocks from the start of the volume
	.equ	DRV_WRITTEN, 1000		| the volume block written

driver_test:
	movem.l	d0-d7/a0-a6,-(sp)
	| Low memory: an empty unit table, a drive queue holding drive 8, IODone and the line-A traps.
	lea	UNIT_TABLE,a0
	move.l	a0,UTableBase
	moveq	#47,d0
1:	clr.l	(a0)+
	dbra	d0,1b
	lea	OTHER_DRIVE,a0
	clr.l	(a0)				| qLink
	move.w	#8,6(a0)			| dQDrive
	clr.w	DrvQHdr
	move.l	a0,DrvQHdr+2
	move.l	a0,DrvQHdr+6
	move.l	#io_done,JIODone
	move.l	#line_a,0x28

	| The driver runs where it is put: a copy, so that the image as read stays for the test to check.
	lea	SCSI_DRIVER,a0
	lea	DRIVER_COPY,a1
	move.w	#16*512/4-1,d0
3:	move.l	(a0)+,(a1)+
	dbra	d0,3b

	move.w	#0x5555,DRV_INSTALL
	moveq	#6,d5
	jsr	DRIVER_COPY
	move.w	d0,DRV_INSTALL
	bne	9f

	| The device control entry of unit 32 + 6, as the unit table gives it.
	movea.l	UTableBase,a1
	movea.l	(32+6)*4(a1),a1
	movea.l	(a1),a1
	lea	PB,a0

	move.w	#0xa002,6(a0)			| ioTrap: _Read, queued
	move.l	#DRV_READ,32(a0)		| ioBuffer
	move.l	#4*512,36(a0)			| ioReqCount
	clr.l	16(a1)				| dCtlPosition
	move.w	#0x5555,DRV_READ_RESULT
	moveq	#10,d0				| drvrPrime
	bsr	driver_call
	move.w	d0,DRV_READ_RESULT
	move.l	40(a0),DRV_READ_RESULT+2	| ioActCount
	move.l	16(a1),DRV_READ_RESULT+6

	lea	DRV_PATTERN,a2			| byte n: (n + n / 256) XOR 0xC3
	move.w	#1023,d1
	moveq	#0,d2
2:	move.w	d2,d3
	lsr.w	#8,d3
	add.b	d2,d3
	eor.b	#0xc3,d3
	move.b	d3,(a2)+
	addq.w	#1,d2
	dbra	d1,2b
	move.w	#0xa203,6(a0)			| _Write, immediate
	move.l	#DRV_PATTERN,32(a0)
	move.l	#1024,36(a0)
	move.l	#DRV_WRITTEN*512,16(a1)
	moveq	#10,d0
	bsr	driver_call
	move.w	d0,DRV_WRITE_RESULT
	move.l	40(a0),DRV_WRITE_RESULT+2

	move.w	#0xa002,6(a0)
	move.l	#DRV_BACK,32(a0)
	move.l	#1024,36(a0)
	move.l	#DRV_WRITTEN*512,16(a1)
	moveq	#10,d0
	bsr	driver_call
	move.w	d0,DRV_BACK_RESULT

	move.l	#2047*512,16(a1)		| the partition's last block, and one more
	moveq	#10,d0
	bsr	driver_call
	move.w	d0,DRV_RANGE_RESULT

	move.w	#0xa005,6(a0)			| _Status, queued: the drive status
	move.w	#8,26(a0)			| csCode
	moveq	#14,d0				| drvrStatus
	bsr	driver_call
	move.w	d0,DRV_STATUS_RESULT
9:	movem.l	(sp)+,d0-d7/a0-a6
	rts

| Calls the driver routine whose offset the driver header holds at d0, with a0 the parameter block and
| a1 the device control entry, as the Device Manager does.
driver_call:
	movem.l	a0-a2,-(sp)
	movea.l	(a1),a2				| dCtlDriver: the header
	adda.w	0(a2,d0.w),a2
	jsr	(a2)
	movem.l	(sp)+,a0-a2
	rts

| IODone: a queued call is over. The system's IODone finds the call's device through a1, so only calls
| that come here with a1 still the device control entry count.
io_done:
	cmpa.l	#DCE,a1
	bne.s	1f
	addq.w	#1,DRV_IODONE
1:	rts

| The line-A traps the driver calls, standing in for the system's: _DrvrInstall, _AddDrive, _PostEvent
| and the SCSI Manager's _SCSIDispatch, this one over the 5380. Every register but d0 is kept.
line_a:
	movem.l	d1-d7/a0-a6,-(sp)		| 56 bytes, then the status register and the trap's address
	movea.l	58(sp),a5
	addq.l	#2,58(sp)
	move.w	(a5),d7
	cmp.w	#0xa815,d7
	beq	scsi_dispatch
	cmp.w	#0xa03d,d7
	beq.s	trap_drvr_install
	cmp.w	#0xa04e,d7
	beq.s	trap_add_drive
	cmp.w	#0xa02f,d7
	beq.s	trap_post_event
	move.w	d7,DRV_TRAP
	moveq	#-1,d0
trap_exit:
	movem.l	(sp)+,d1-d7/a0-a6
	rte

| _DrvrInstall: a0 the driver, d0 its reference number. A cleared entry for it in the unit table.
trap_drvr_install:
	addq.w	#1,DRV_INSTALLS
	move.w	d0,DRV_INSTALLS+2
	move.w	d0,d1
	not.w	d1				| the unit
	cmp.w	#48,d1
	bcc.s	2f
	lea	DCE,a1
	moveq	#15,d2
1:	clr.l	(a1)+
	dbra	d2,1b
	lea	DCE,a1
	move.l	a0,(a1)				| dCtlDriver
	move.w	d0,24(a1)			| dCtlRefNum
	lea	DCE_HANDLE,a2
	move.l	a1,(a2)
	lsl.w	#2,d1
	movea.l	UTableBase,a1
	move.l	a2,0(a1,d1.w)
	moveq	#0,d0
	bra.s	trap_exit
2:	moveq	#-21,d0				| badUnitErr
	bra.s	trap_exit

| _AddDrive: a0 the drive queue element, d0 its drive number (high word) and driver (low word).
trap_add_drive:
	move.l	d0,DRV_ADDED
	move.l	a0,DRV_ADDED+4
	move.w	d0,8(a0)			| dQRefNum
	swap	d0
	move.w	d0,6(a0)			| dQDrive
	clr.l	(a0)
	movea.l	DrvQHdr+6,a1
	move.l	a1,d1
	bne.s	1f
	move.l	a0,DrvQHdr+2
	bra.s	2f
1:	move.l	a0,(a1)
2:	move.l	a0,DrvQHdr+6
	moveq	#0,d0
	bra.s	trap_exit

| _PostEvent: a0 the event code, d0 the message.
trap_post_event:
	move.w	a0,DRV_POSTED
	move.l	d0,DRV_POSTED+2
	moveq	#0,d0
	bra	trap_exit

| _SCSIDispatch: the selector above the exception frame, its arguments above that, the last pushed
| first, and above them the word for the result. Each call ends at sd_return with the result in d0 and
| the arguments' length in d6.
scsi_dispatch:
	lea	64(sp),a6
	move.w	62(sp),d7
	moveq	#0,d6
	cmp.w	#1,d7
	beq.s	sd_get
	cmp.w	#2,d7
	beq.s	sd_select
	cmp.w	#3,d7
	beq	sd_cmd
	cmp.w	#4,d7
	beq	sd_complete
	cmp.w	#5,d7
	beq	sd_read
	cmp.w	#6,d7
	beq	sd_write
	move.w	d7,DRV_TRAP
	moveq	#4,d0				| scBadParmsErr
sd_return:
	lea	0(a6,d6.w),a0			| the result's word
	move.w	d0,(a0)
	lea	62(sp),a1			| the saved registers and the frame move up to it
	moveq	#30,d1
1:	move.w	-(a1),-(a0)
	dbra	d1,1b
	movea.l	a0,sp
	movem.l	(sp)+,d1-d7/a0-a6
	rte

| SCSIGet: wait for the bus to be free.
sd_get:
	move.l	#100000,d1
1:	btst	#6,sBusStatus
	beq.s	2f
	subq.l	#1,d1
	bne.s	1b
	moveq	#3,d0				| scArbNBErr
	bra.s	sd_return
2:	moveq	#0,d0
	bra.s	sd_return

| SCSISelect (id): arbitrate as ID 7 and select the target.
sd_select:
	moveq	#2,d6
	moveq	#0,d0
	move.w	(a6),d2
	bset	d2,d0
	bset	#7,d0
	move.b	d0,sOutputData
	move.b	#0x01,sMode
	move.b	#0x09,sInitiatorCommand
	move.b	#0x0d,sInitiatorCommand
	move.b	#0x00,sMode
	move.b	#0x05,sInitiatorCommand
	move.l	#100000,d1
1:	btst	#6,sBusStatus
	bne.s	2f
	subq.l	#1,d1
	bne.s	1b
	clr.b	sInitiatorCommand
	moveq	#2,d0				| scCommErr
	bra	sd_return
2:	clr.b	sInitiatorCommand
	moveq	#0,d0
	bra	sd_return

| SCSICmd (buffer, count): the command bytes.
sd_cmd:
	moveq	#6,d6
	movea.l	2(a6),a0
	move.w	(a6),d7
	bra.s	2f
1:	bsr	sm_request
	cmp.w	#2,d2
	bne.s	sd_phase_error
	move.b	(a0)+,d4
	bsr	sm_out
2:	dbra	d7,1b
	moveq	#0,d0
	bra	sd_return
sd_phase_error:
	moveq	#5,d0				| scPhaseErr
	bra	sd_return

| SCSIRead and SCSIWrite (transfer instructions): scInc, scNoInc, scLoop, scNop and scStop.
sd_read:
	moveq	#1,d3				| data in
	bra.s	sd_transfer
sd_write:
	moveq	#0,d3				| data out
sd_transfer:
	moveq	#4,d6
	movea.l	(a6),a2
sd_next:
	move.w	(a2),d0
	cmp.w	#1,d0
	beq.s	sd_move
	cmp.w	#2,d0
	beq.s	sd_move
	cmp.w	#5,d0
	beq.s	sd_loop
	cmp.w	#6,d0
	beq.s	sd_skip
	cmp.w	#7,d0
	beq.s	sd_stop
	move.w	d0,DRV_TRAP
	moveq	#4,d0
	bra	sd_return
sd_stop:
	moveq	#0,d0
	bra	sd_return
sd_loop:
	subq.l	#1,6(a2)
	beq.s	sd_skip
	adda.l	2(a2),a2
	bra.s	sd_next
sd_skip:
	lea	10(a2),a2
	bra.s	sd_next
sd_move:
	movea.l	2(a2),a0
	move.l	6(a2),d7
	bra.s	3f
1:	bsr	sm_request
	cmp.w	d3,d2
	bne.s	sd_phase_error
	tst.w	d3
	beq.s	2f
	bsr	sm_in
	move.b	d4,(a0)+
	bra.s	3f
2:	move.b	(a0)+,d4
	bsr	sm_out
3:	subq.l	#1,d7
	bcc.s	1b
	cmp.w	#1,(a2)
	bne.s	sd_skip
	move.l	a0,2(a2)			| scInc moves the buffer on
	bra.s	sd_skip

| SCSIComplete (stat, message, wait): the status and message bytes, then the bus comes free.
sd_complete:
	moveq	#12,d6
	bsr	sm_request
	cmp.w	#3,d2
	bne	sd_phase_error
	bsr	sm_in
	movea.l	8(a6),a0
	clr.w	(a0)
	move.b	d4,1(a0)
	bsr	sm_request
	cmp.w	#7,d2
	bne	sd_phase_error
	bsr	sm_in
	movea.l	4(a6),a0
	clr.w	(a0)
	move.b	d4,1(a0)
	move.l	#100000,d1
1:	btst	#6,sBusStatus
	beq.s	2f
	subq.l	#1,d1
	bne.s	1b
2:	moveq	#0,d0
	bra	sd_return

| Waits for the target's REQ; d2 is then the phase it asks for (0 data out, 1 data in, 2 command,
| 3 status, 7 message in), also set as the 5380's target command; -1 if the target let go of the bus or
| never asked.
sm_request:
	move.l	#1000000,d1
1:	move.b	sBusStatus,d2
	btst	#6,d2
	beq.s	3f
	btst	#5,d2
	bne.s	2f
	subq.l	#1,d1
	bne.s	1b
3:	moveq	#-1,d2
	rts
2:	lsr.b	#2,d2
	and.w	#7,d2
	move.b	d2,sTargetCommand
	rts

| One byte out from d4, or in to d4, with its ACK.
sm_out:
	move.b	d4,sOutputData
	move.b	#0x01,sInitiatorCommand
	move.b	#0x11,sInitiatorCommand
	bsr	scsi_wait_request_gone
	clr.b	sInitiatorCommand
	rts
sm_in:
	move.b	sCurrentData,d4
	move.b	#0x10,sInitiatorCommand
	bsr	scsi_wait_request_gone
	clr.b	sInitiatorCommand
	rts

| Sends the command d0.b to the keyboard and returns its answer in d0.b: the shift register out under
| the keyboard's clock, then in. The keyboard goes on clocking for about 90 microseconds after the
| last bit of an answer and only listens again after that, so a command first waits 200.
keyboard_command:
	move.w	#160,d1
3:	dbra	d1,3b
	move.b	d0,vSR
	move.b	#0x5c,vACR			| timer 1 free-running; shift out under CB1
1:	btst	#2,vIFR
	beq.s	1b
	move.b	#0x4c,vACR			| shift in under CB1
	move.b	vSR,d0
2:	btst	#2,vIFR
	beq.s	2b
	moveq	#0,d0
	move.b	vSR,d0
	rts

| The clock's serial lines on port B: 2 enable (low while talking), 1 clock, 0 data.
clock_send:
	moveq	#7,d2
1:	moveq	#0,d1
	btst	d2,d0
	beq.s	2f
	moveq	#1,d1
2:	move.b	d1,vORB
	or.b	#2,d1
	move.b	d1,vORB
	dbra	d2,1b
	rts

clock_receive:
	move.b	#0x86,vDDRB
	moveq	#7,d2
	moveq	#0,d0
1:	move.b	vORB,d1
	lsl.b	#1,d0
	and.b	#1,d1
	or.b	d1,d0
	move.b	#1,vORB
	move.b	#3,vORB
	dbra	d2,1b
	move.b	#0x87,vDDRB
	rts

clock_end:
	move.b	#0x04,vORB
	rts

| Level 1: the VIA. Vertical blanks also swap the screen buffers every 64 frames.
via_interrupt:
	movem.l	d0-d1,-(sp)
	move.b	vIFR,d0
	btst	#1,d0
	beq.s	1f
	move.b	#0x02,vIFR
	addq.l	#1,VBL_COUNT
	move.b	#PORTA_MAIN,d1
	btst	#6,VBL_COUNT+3
	beq.s	2f
	move.b	#PORTA_ALTERNATE,d1
2:	move.b	d1,vORA
1:	btst	#6,d0
	beq.s	3f
	move.b	vT1C,d1
	addq.l	#1,TIMER_COUNT
3:	movem.l	(sp)+,d0-d1
	rte

| Level 2: the SCC's external/status interrupts, reset on both channels.
scc_interrupt:
	addq.l	#1,SCC_COUNT
	move.b	#0x10,sccWBCtl
	move.b	#0x10,sccWACtl
	rte
