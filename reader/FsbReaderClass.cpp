// FsbReaderClass: implementation pending.
