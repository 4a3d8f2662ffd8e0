| A SCSI disk driver for a bare HFS volume, served from the blocks that the driver descriptor map names
| when a volume with no map of its own is presented as a whole disk.
|
| How it is reached. At start-up the ROM reads block 0 of each SCSI disk; finding the "ER" signature and a
| driver of type 1, it loads the driver's blocks into the system heap and calls their first byte with the
| disk's SCSI ID in d5. That call is `install` below: it looks through the partition map for the
| "Apple_HFS" partition, installs the driver in the unit table at unit 32 + ID, adds a drive to the
| drive queue for the partition and posts a disk-inserted event, so that the File Manager mounts it.
| From then on the Device Manager calls the routines named by the driver header, with a0 the parameter
| block and a1 the device control entry; Prime moves whole 512-byte blocks through the SCSI Manager's
| polled transfers (_SCSIDispatch), as many at a time as a six-byte command carries.
|
| The code runs wherever the ROM loaded it, so it is position independent; its variables sit at its end,
| inside the loaded blocks.

	.text

	| Traps.
	.macro	_DrvrInstall
	.word	0xa03d
	.endm
	.macro	_AddDrive
	.word	0xa04e
	.endm
	.macro	_PostEvent
	.word	0xa02f
	.endm
	.macro	_SCSIDispatch
	.word	0xa815
	.endm

	| Low memory.
	.equ	JIODone, 0x08fc
	.equ	UTableBase, 0x011c
	.equ	DrvQHdr, 0x0308			| qFlags.w, qHead.l, qTail.l

	| Parameter blocks.
	.equ	ioTrap, 6
	.equ	ioBuffer, 32
	.equ	ioReqCount, 36
	.equ	ioActCount, 40
	.equ	csCode, 26
	.equ	csParam, 28

	| The device control entry.
	.equ	dCtlDriver, 0
	.equ	dCtlFlags, 4
	.equ	dCtlPosition, 16

	| A drive queue element, with its four bytes of drive flags before it.
	.equ	qLink, 0
	.equ	qType, 4
	.equ	dQDrive, 6
	.equ	dQRefNum, 8
	.equ	dQFSID, 10
	.equ	dQDrvSz, 12
	.equ	dQDrvSz2, 14
	.equ	DrvQElSize, 16

	| Results.
	.equ	noErr, 0
	.equ	controlErr, -17
	.equ	statusErr, -18
	.equ	ioErr, -36
	.equ	paramErr, -50

	| The SCSI Manager's selectors and transfer instructions.
	.equ	scsiGet, 1
	.equ	scsiSelect, 2
	.equ	scsiCmd, 3
	.equ	scsiComplete, 4
	.equ	scsiRead, 5
	.equ	scsiWrite, 6
	.equ	scInc, 1
	.equ	scLoop, 5
	.equ	scStop, 7

	.equ	MaxTransfer, 128		| blocks per command
	.equ	CompletionTicks, 300		| five seconds for a command to finish

| The ROM enters here.
start:
	bra.w	install

| The driver header: read, write, control and status calls; locked in memory.
header:
	.word	0x4f00				| dNeedLock, dStatEnable, dCtlEnable, dWritEnable, dReadEnable
	.word	0				| no periodic action
	.word	0				| no events
	.word	0				| no menu
	.word	drv_open - header
	.word	drv_prime - header
	.word	drv_control - header
	.word	drv_status - header
	.word	drv_close - header
name:
	.byte	name_end - name - 1
	.ascii	".HFVDisk"
name_end:
	.even

| Open and Close: nothing to set up or take down beyond what `install` did.
drv_open:
drv_close:
	moveq	#noErr,d0
	rts

| Prime: read or write ioReqCount bytes at dCtlPosition of the partition, both whole blocks.
drv_prime:
	movem.l	d1-d7/a2-a3,-(sp)
	lea	globals(pc),a2
	move.l	dCtlPosition(a1),d5
	move.l	ioReqCount(a0),d6
	move.l	d5,d0
	or.l	d6,d0
	and.w	#511,d0
	bne.s	prime_parameters
	moveq	#9,d0
	lsr.l	d0,d5				| first block
	lsr.l	d0,d6				| block count
	move.l	d5,d0
	add.l	d6,d0
	bcs.s	prime_parameters
	cmp.l	g_size(a2),d0
	bhi.s	prime_parameters
	add.l	g_start(a2),d5
	movea.l	ioBuffer(a0),a3
	clr.l	ioActCount(a0)
	moveq	#0x08,d2			| READ(6)
	cmpi.b	#2,ioTrap+1(a0)			| aRdCmd
	beq.s	1f
	moveq	#0x0a,d2			| WRITE(6)
1:	tst.l	d6
	beq.s	prime_done
	move.l	d6,d1
	cmp.l	#MaxTransfer,d1
	bls.s	2f
	move.l	#MaxTransfer,d1
2:	move.l	d5,d0
	bsr	scsi_transfer
	bne.s	prime_exit
	add.l	d1,d5
	sub.l	d1,d6
	moveq	#9,d0
	lsl.l	d0,d1				| bytes moved
	adda.l	d1,a3
	add.l	d1,ioActCount(a0)
	add.l	d1,dCtlPosition(a1)
	bra.s	1b
prime_done:
	moveq	#noErr,d0
prime_exit:
	movem.l	(sp)+,d1-d7/a2-a3
	bra.s	done
prime_parameters:
	moveq	#paramErr,d0
	bra.s	prime_exit

| Control: kill I/O, verify and format succeed (there is nothing queued, and the disk is formatted);
| anything else, ejection among them, is not offered.
drv_control:
	moveq	#noErr,d0
	cmp.w	#1,csCode(a0)			| killCode
	beq.s	done
	cmp.w	#5,csCode(a0)			| verifyCode
	beq.s	done
	cmp.w	#6,csCode(a0)			| formatCode
	beq.s	done
	moveq	#controlErr,d0
	bra.s	done

| Status: only the drive status (csCode 8): track 0, the drive's flag bytes, then its queue element.
drv_status:
	moveq	#statusErr,d0
	cmp.w	#8,csCode(a0)
	bne.s	done
	movem.l	a0/a2-a3,-(sp)
	lea	csParam(a0),a3
	lea	globals(pc),a2
	lea	g_drive(a2),a2
	clr.w	(a3)+				| track
	move.l	-4(a2),(a3)+			| write-protected, disk in place, installed, sides
	moveq	#5,d0				| qLink to dQFSID
1:	move.w	(a2)+,(a3)+
	dbra	d0,1b
	clr.l	(a3)+				| two-sided format, needs flush, disk errors
	movem.l	(sp)+,a0/a2-a3
	moveq	#noErr,d0

| Every call but Open and Close ends through IODone, unless it was made immediate.
done:
	btst	#1,ioTrap(a0)			| noQueueBit, bit 9 of the trap word
	bne.s	1f
	move.l	JIODone,-(sp)
1:	rts

| Reads (d2 = 0x08) or writes (d2 = 0x0a) d1 blocks, at most 128, from block d0 of the disk at a3.
| Returns d0 = noErr, with the condition codes set on it, or ioErr.
scsi_transfer:
	movem.l	d1-d4/a0,-(sp)
	lea	g_command(a2),a0
	move.b	d2,(a0)
	move.l	d0,d3
	swap	d3
	and.b	#0x1f,d3
	move.b	d3,1(a0)
	move.w	d0,d3
	lsr.w	#8,d3
	move.b	d3,2(a0)
	move.b	d0,3(a0)
	move.b	d1,4(a0)
	clr.b	5(a0)

	lea	g_tib(a2),a0			| each block in turn to or from the buffer, then stop
	move.w	#scInc,(a0)+
	move.l	a3,(a0)+
	move.l	#512,(a0)+
	move.w	#scLoop,(a0)+
	move.l	#-10,(a0)+
	moveq	#0,d3
	move.w	d1,d3
	move.l	d3,(a0)+
	move.w	#scStop,(a0)+
	clr.l	(a0)+
	clr.l	(a0)+

	clr.w	-(sp)				| arbitrate
	move.w	#scsiGet,-(sp)
	_SCSIDispatch
	move.w	(sp)+,d0
	bne.s	scsi_failed
	clr.w	-(sp)				| select the disk
	move.w	g_id(a2),-(sp)
	move.w	#scsiSelect,-(sp)
	_SCSIDispatch
	move.w	(sp)+,d0
	bne.s	scsi_failed
	clr.w	-(sp)				| the command
	pea	g_command(a2)
	move.w	#6,-(sp)
	move.w	#scsiCmd,-(sp)
	_SCSIDispatch
	move.w	(sp)+,d4
	bne.s	1f
	clr.w	-(sp)				| the data
	pea	g_tib(a2)
	move.w	#scsiRead,d3
	cmp.b	#0x08,d2
	beq.s	2f
	move.w	#scsiWrite,d3
2:	move.w	d3,-(sp)
	_SCSIDispatch
	move.w	(sp)+,d4
1:	clr.w	-(sp)				| status and message, always, to free the bus
	pea	g_status(a2)
	pea	g_message(a2)
	move.l	#CompletionTicks,-(sp)
	move.w	#scsiComplete,-(sp)
	_SCSIDispatch
	move.w	(sp)+,d0
	bne.s	scsi_failed
	tst.w	d4
	bne.s	scsi_failed
	move.w	g_status(a2),d0
	and.w	#0x1e,d0			| Good
	bne.s	scsi_failed
	movem.l	(sp)+,d1-d4/a0
	moveq	#noErr,d0
	rts
scsi_failed:
	movem.l	(sp)+,d1-d4/a0
	moveq	#ioErr,d0
	rts

| Called by the ROM with the SCSI ID in d5; returns noErr in d0 once the drive is in the queue.
install:
	movem.l	d1-d7/a0-a6,-(sp)
	lea	globals(pc),a2
	move.w	d5,g_id(a2)

	| The partition map: entries from block 1 on, as many as the first says.
	lea	g_buffer(a2),a3
	moveq	#1,d6				| the entry
	moveq	#1,d7				| entries in the map
1:	move.l	d6,d0
	moveq	#1,d1
	moveq	#0x08,d2
	bsr	scsi_transfer
	bne	install_failed
	cmp.w	#0x504d,(a3)			| "PM"
	bne	install_failed
	move.l	4(a3),d7
	lea	48(a3),a0
	lea	hfs_type(pc),a1
	moveq	#hfs_type_end - hfs_type - 1,d0
2:	cmpm.b	(a0)+,(a1)+
	dbne	d0,2b
	beq.s	3f
	addq.l	#1,d6
	cmp.l	d7,d6
	bls.s	1b
	bra	install_failed
3:	move.l	8(a3),g_start(a2)
	move.l	12(a3),g_size(a2)

	| Unit 32 + ID, reference number -(unit + 1).
	moveq	#32,d0
	add.w	g_id(a2),d0
	not.w	d0
	move.w	d0,g_refnum(a2)
	lea	header(pc),a0
	_DrvrInstall
	tst.w	d0
	bne.s	install_failed
	move.w	g_refnum(a2),d0
	not.w	d0
	lsl.w	#2,d0
	movea.l	UTableBase,a1
	movea.l	0(a1,d0.w),a1
	movea.l	(a1),a1				| the device control entry
	lea	header(pc),a0
	move.l	a0,dCtlDriver(a1)		| by pointer: dRAMBased stays clear
	move.w	(a0),d0
	or.w	#0x0020,d0			| dOpened
	move.w	d0,dCtlFlags(a1)

	| The first drive number from 8 up that the queue doesn't hold.
	moveq	#8,d3
4:	movea.l	DrvQHdr+2,a0
5:	move.l	a0,d0
	beq.s	6f
	cmp.w	dQDrive(a0),d3
	bne.s	7f
	addq.w	#1,d3
	bra.s	4b
7:	movea.l	qLink(a0),a0
	bra.s	5b

6:	lea	g_drive(a2),a0
	move.l	#0x00080100,-4(a0)		| writable, a fixed disk in place, installed, one side
	move.w	#1,qType(a0)			| the size is in both size words
	move.w	g_size+2(a2),dQDrvSz(a0)
	move.w	g_size(a2),dQDrvSz2(a0)
	clr.w	dQFSID(a0)
	move.w	d3,dQDrive(a0)
	move.w	g_refnum(a2),dQRefNum(a0)
	move.w	d3,d0
	swap	d0
	move.w	g_refnum(a2),d0
	_AddDrive
	movea.w	#7,a0				| diskEvt, for the drive
	moveq	#0,d0
	move.w	d3,d0
	_PostEvent
	moveq	#noErr,d0
	bra.s	install_exit
install_failed:
	moveq	#ioErr,d0
install_exit:
	movem.l	(sp)+,d1-d7/a0-a6
	rts

hfs_type:
	.asciz	"Apple_HFS"
hfs_type_end:
	.even

| Variables.
globals:
	.equ	g_id, 0				| .w the disk's SCSI ID
	.equ	g_refnum, 2			| .w
	.equ	g_start, 4			| .l the partition's first block
	.equ	g_size, 8			| .l and its size in blocks
	.equ	g_status, 12			| .w
	.equ	g_message, 14			| .w
	.equ	g_command, 16			| six bytes
	.equ	g_tib, 22			| three transfer instructions of ten bytes
	.equ	g_drive, 56			| the drive queue element, its flags in the four bytes before
	.equ	g_buffer, 72			| a block of the partition map
	.space	72 + 512
