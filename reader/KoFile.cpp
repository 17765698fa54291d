// KoFile: implementation pending.
