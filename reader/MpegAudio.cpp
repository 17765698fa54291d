// MpegAudio: implementation pending.
