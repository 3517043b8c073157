-- The least a tile maker needs to take a converted map: roads as lines,
-- tagged areas as polygons, named POIs as points. The config names a
-- shapefile, so tilemaker needs the box of the file's header or --bbox.
node_keys = { "amenity", "shop", "tourism" }

function node_function(node)
	local name = node:Find("name")
	if name ~= "" then
		node:Layer("poi", false)
		node:Attribute("name", name)
	end
end

function way_function(way)
	local highway = way:Find("highway")
	if highway ~= "" then
		way:Layer("transportation", false)
		way:Attribute("class", highway)
		return
	end
	if way:IsClosed() and (way:Find("landuse") ~= "" or way:Find("natural") ~= "") then
		way:Layer("landuse", true)
	end
end
