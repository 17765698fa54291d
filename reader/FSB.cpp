// FSB: implementation pending.
