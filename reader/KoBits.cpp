// KoBits: implementation pending.
