// KoFormat: implementation pending.
