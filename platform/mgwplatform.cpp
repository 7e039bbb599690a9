// The shared platform library is made of the platform units; this file only
// gives the target a source of its own.
