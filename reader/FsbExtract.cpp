// FsbExtract: implementation pending.
