// The palette engine.
