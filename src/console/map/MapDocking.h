#pragma once
// The floor-plan map's place on the main screen, published by the map windows' installer: the
// main screen refreshed docks the map as a maximised child of the work area, or leaves it a
// window of its own, as the "Floor Plan Panel" item says.

struct IMapDocking {
    static constexpr const char *ServiceName = "IMapDocking";
    virtual ~IMapDocking() = default;
    virtual void DockMapWindow() = 0;
};
