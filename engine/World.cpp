/*
 * Defines World, the global TWorld object, with static storage duration.
 */
#include "World.h"

TWorld World;
